// Cost of a log statement nobody wants, and throughput of lines written to a
// file through LogLine beside spdlog's own file logger writing the same text
// with the same pattern and the same flush after every line.

#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogBackend.h"
#include "quorvan/testing/TempFolder.h"

#include <benchmark/benchmark.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace quorvan::logging;

namespace {

// In a private folder for the log files, removed at exit.
std::string benchFile(const char* name) {
  static const quorvan::testing::TempFolder dir("logbench");
  return dir.At(name);
}

void BM_DisabledLineBelowLevel(benchmark::State& state) {
  configure({{kLevel, static_cast<int>(Level::error)}});
  for (auto _ : state)
    openDefaultLine(Level::debug) << "value " << 42 << " of " << 1.5f;
}
BENCHMARK(BM_DisabledLineBelowLevel);

void BM_DisabledLineUnknownChannel(benchmark::State& state) {
  configure({{kLevel, static_cast<int>(Level::error)}});
  const std::string channel = "NotConfigured";
  for (auto _ : state)
    openLineAt(Level::error, channel) << "value " << 42 << " of " << 1.5f;
}
BENCHMARK(BM_DisabledLineUnknownChannel);

void BM_LogLineToFile(benchmark::State& state) {
  configure({{kLogFile, benchFile("logline.txt")}, {kEmptyOnOpen, true}});
  int i = 0;
  for (auto _ : state)
    openDefaultLine(Level::info) << "line " << ++i << " of the benchmark, "
                                 << "value " << 2.5f;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLineToFile);

void BM_RawSpdlogToFile(benchmark::State& state) {
  spdlog::drop("raw");
  auto raw = spdlog::basic_logger_mt("raw", benchFile("raw.txt"), true);
  raw->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      kDefaultPattern, spdlog::pattern_time_type::local, "\n"));
  raw->flush_on(spdlog::level::trace);
  int i = 0;
  for (auto _ : state)
    raw->info("line {} of the benchmark, value {}", ++i, 2.5f);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSpdlogToFile);

} // namespace
