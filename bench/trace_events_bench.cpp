// Cost of recording one event: fill and store, without and with a text sink,
// from one thread and from several at once.

#include "Kestos/trace/TraceEvents.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr std::uint64_t kSlotsPerShard = 1 << 15;
TTraceRecorder* sRecorder = nullptr;

void Setup(const benchmark::State& state) {
  if (state.thread_index() == 0) {
    sRecorder = STraceCreateRecorder(kSlotsPerShard);
    // Touch every page first: a recorder is made ahead of the work it watches.
    for (TTraceShard* shard : sRecorder->mShards)
      std::memset(static_cast<void*>(shard->mSlots), 0, kSlotsPerShard * sizeof(TTraceSlot));
    sRecorder->mActive = 1;
  }
}

void Teardown(const benchmark::State& state) {
  if (state.thread_index() == 0) {
    STraceDestroyRecorder(sRecorder);
    sRecorder = nullptr;
  }
}

void DropText(void*, const char* text) {
  benchmark::DoNotOptimize(text);
}

void BM_RecordEvent(benchmark::State& state) {
  for (auto _ : state)
    STraceRecordEvent(sRecorder, "AProfile::TLogger", "Work", 'E');
}
BENCHMARK(BM_RecordEvent)->Setup(Setup)->Teardown(Teardown)->Iterations(100000)->ThreadRange(1, 4);

void BM_RecordEventWithTextSink(benchmark::State& state) {
  sRecorder->mSink = &DropText;
  for (auto _ : state)
    STraceRecordEvent(sRecorder, "AProfile::TLogger", "Work", 'E');
}
BENCHMARK(BM_RecordEventWithTextSink)->Setup(Setup)->Teardown(Teardown)->Iterations(100000);

} // namespace
