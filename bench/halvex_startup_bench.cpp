// Start-up of the halvex program (`halvex -c pass`) beside the system
// interpreter it embeds (`python3 -I -S -c pass`): each iteration spawns the
// program and waits for it. BM_StartupRatio alternates the two so that both
// see the same load, and reports the medians and their ratio (aim: 1.3 at
// most) of the elapsed time and of the children's processor time, which
// moves less with the machine's load, and their page faults. The first run
// of halvex in a new HOME creates its preference folders, so a warm-up run
// comes first.
#include "HalvexChildProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

// Without the program in this build there is nothing to run.
#ifndef HALVEX_PROGRAM
#define HALVEX_PROGRAM ""
#endif
#ifndef SYSTEM_PYTHON
#define SYSTEM_PYTHON "/usr/bin/python3"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using halvex_bench::SBenchHome;
using halvex_bench::SChildEnvironment;
using halvex_bench::SRunChild;

const std::vector<std::string>& HalvexCommand() {
  static const std::vector<std::string> command{HALVEX_PROGRAM, "-c", "pass"};
  return command;
}

const std::vector<std::string>& PythonCommand() {
  static const std::vector<std::string> command{SYSTEM_PYTHON, "-I", "-S", "-c", "pass"};
  return command;
}

const std::vector<std::string>& Environment() {
  static const std::vector<std::string> environment = SChildEnvironment(SBenchHome().Path());
  return environment;
}

bool WarmUp(benchmark::State& state, const std::vector<std::string>& command) {
  if (SBenchHome().Path().empty() || command[0].empty()) {
    state.SkipWithError("no temporary folder or no program in this build");
    return false;
  }
  if (SRunChild(command, Environment()) != 0) {
    state.SkipWithError(("failed: " + command[0]).c_str());
    return false;
  }
  return true;
}

void RunStartup(benchmark::State& state, const std::vector<std::string>& command) {
  if (!WarmUp(state, command))
    return;
  for (auto _ : state)
    if (SRunChild(command, Environment()) != 0) {
      state.SkipWithError(("failed: " + command[0]).c_str());
      break;
    }
}

void BM_HalvexStartup(benchmark::State& state) {
  RunStartup(state, HalvexCommand());
}
BENCHMARK(BM_HalvexStartup)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SystemPythonStartup(benchmark::State& state) {
  RunStartup(state, PythonCommand());
}
BENCHMARK(BM_SystemPythonStartup)->UseRealTime()->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct TSamples {
  std::vector<double> elapsedMs, cpuMs, pageFaults;
};

void TimeRun(const std::vector<std::string>& command, TSamples& samples, bool& failed) {
  halvex_bench::TChildUsage usage;
  const Clock::time_point start = Clock::now();
  failed = SRunChild(command, Environment(), &usage) != 0 || failed;
  samples.elapsedMs.push_back(
      std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  samples.cpuMs.push_back(usage.cpuSeconds * 1000);
  samples.pageFaults.push_back(static_cast<double>(usage.pageFaults));
}

// One iteration runs both programs, in alternating order.
void BM_StartupRatio(benchmark::State& state) {
  if (!WarmUp(state, HalvexCommand()) || !WarmUp(state, PythonCommand()))
    return;
  TSamples halvex, python;
  bool failed = false;
  for (auto _ : state) {
    const bool halvexFirst = halvex.elapsedMs.size() % 2 == 0;
    if (halvexFirst)
      TimeRun(HalvexCommand(), halvex, failed);
    TimeRun(PythonCommand(), python, failed);
    if (!halvexFirst)
      TimeRun(HalvexCommand(), halvex, failed);
  }
  if (failed) {
    state.SkipWithError("a child process failed");
    return;
  }
  state.counters["halvex_ms"] = Median(halvex.elapsedMs);
  state.counters["python3_ms"] = Median(python.elapsedMs);
  state.counters["ratio"] = Median(halvex.elapsedMs) / Median(python.elapsedMs);
  state.counters["halvex_cpu_ms"] = Median(halvex.cpuMs);
  state.counters["python3_cpu_ms"] = Median(python.cpuMs);
  state.counters["cpu_ratio"] = Median(halvex.cpuMs) / Median(python.cpuMs);
  state.counters["halvex_faults"] = Median(halvex.pageFaults);
  state.counters["python3_faults"] = Median(python.pageFaults);
}
BENCHMARK(BM_StartupRatio)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
