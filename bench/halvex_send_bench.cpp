// Events per second that a script run by halvex can send through QuorvanIPC
// to a counting peer: a PAIR socket bound in this process on a temporary
// "ipc://" path. Each iteration runs halvex once; the script waits until the
// peer answers its "hello" with "ready", then sends kCount events of the
// size ipc_bench sends (20-byte name, 200-byte payload) and writes the
// monotonic clock before and after its loop to a file (its standard output
// also carries log lines in a development tree).
//
// The channel sends without waiting, so messages the pipe cannot take at
// once are lost, as in ipc_bench. The iteration time is the script's send
// loop: items_per_second is the pace of the send calls; "delivered/s" is what
// the peer counted per second from the loop's start to the last arrival, the
// figure to set beside BM_ChannelSend of ipc_bench (the same channel driven
// by a C++ loop).
#include "CountingPeer.h"
#include "HalvexChildProcess.h"

#include "AppHalvex/IpcEventMessage.h"

#include <benchmark/benchmark.h>
#include <nanomsg/nn.h>
#include <nanomsg/pair.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Without the program in this build there is nothing to run.
#ifndef HALVEX_PROGRAM
#define HALVEX_PROGRAM ""
#endif

namespace {

using Clock = std::chrono::steady_clock;
using halvex_bench::CountingPeer;
using halvex_bench::SBenchHome;
using halvex_bench::SChildEnvironment;
using halvex_bench::SRunChild;

constexpr long kCount = 200000;

const char* const kScript = R"(import sys
import time

import QuorvanIPC


def main(name, count, result):
    channel = QuorvanIPC.create_ipc_channel(name)
    ready = []
    channel.register_event("ready", lambda name, payload: ready.append(payload))
    deadline = time.monotonic() + 10
    while not ready and time.monotonic() < deadline:
        channel.send("hello", "")
        time.sleep(0.002)
        channel.poll()
    if not ready:
        return 1
    event = "bench.event.name.20"
    payload = "p" * 199 + "!"
    send = channel.send
    start = time.monotonic_ns()
    for _ in range(count):
        send(event, payload)
    end = time.monotonic_ns()
    with open(result, "w") as out:
        out.write("%d %d\n" % (start, end))
    return 0


sys.exit(main(sys.argv[1], int(sys.argv[2]), sys.argv[3]))
)";

std::vector<unsigned char> Encode(const char* name, const std::string& payload) {
  return SEncodeIpcEvent(TString(name), TString::FromUtf8(payload));
}

// The script's loop, as read from its result file.
struct TLoopTimes {
  Clock::time_point start, end;
};

bool ReadLoopTimes(const std::filesystem::path& file, TLoopTimes& times) {
  long long start = 0, end = 0;
  if (!(std::ifstream(file) >> start >> end) || end < start)
    return false;
  // Python's monotonic clock and steady_clock are both CLOCK_MONOTONIC.
  times.start = Clock::time_point(std::chrono::nanoseconds(start));
  times.end = Clock::time_point(std::chrono::nanoseconds(end));
  return true;
}

void BM_ScriptSend(benchmark::State& state) {
  const std::filesystem::path home = SBenchHome().Path();
  if (home.empty() || std::string(HALVEX_PROGRAM).empty()) {
    state.SkipWithError("no temporary folder or no program in this build");
    return;
  }
  const std::filesystem::path script = home / "send_events.py";
  const std::filesystem::path result = home / "send_events.txt";
  const std::filesystem::path socket = home / "send_events.ipc";
  std::ofstream(script) << kScript;
  // Counts the benchmark's events (exact bytes) and answers "hello" with
  // "ready".
  CountingPeer peer("ipc://" + socket.string(),
                    Encode("bench.event.name.20", std::string(199, 'p') + "!"),
                    Encode("ready", ""));
  if (!peer.Bound()) {
    state.SkipWithError("the peer did not bind");
    return;
  }
  const std::vector<std::string> command{HALVEX_PROGRAM, script.string(), socket.string(),
                                         std::to_string(kCount), result.string()};
  const std::vector<std::string> environment = SChildEnvironment(home);

  double sendSeconds = 0, deliverSeconds = 0, delivered = 0;
  for (auto _ : state) {
    peer.Reset();
    std::filesystem::remove(result);
    TLoopTimes times;
    if (SRunChild(command, environment) != 0 || !ReadLoopTimes(result, times)) {
      state.SkipWithError("the script failed");
      break;
    }
    const Clock::time_point last = std::max(peer.Drained(), times.end);
    const double seconds = std::chrono::duration<double>(times.end - times.start).count();
    state.SetIterationTime(seconds);
    sendSeconds += seconds;
    deliverSeconds += std::chrono::duration<double>(last - times.start).count();
    delivered += static_cast<double>(peer.Count());
  }
  const double sent = static_cast<double>(state.iterations()) * kCount;
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  if (sendSeconds > 0) {
    state.counters["sent/s"] = sent / sendSeconds;
    state.counters["delivered/s"] = delivered / deliverSeconds;
    state.counters["delivered%"] = 100.0 * delivered / sent;
  }
}
BENCHMARK(BM_ScriptSend)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
