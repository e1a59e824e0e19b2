// SAllocate/SDeallocate beside malloc/free in the same run. Every benchmark
// alternates phases of the two allocators doing the same work on the same
// threads (all threads of a phase run together; the allocator that goes
// first changes from one iteration to the next) and prints the time per
// allocate-and-free of each, pools_ns and malloc_ns, and their ratio; the
// Time column is the pools' phase. The figures sum up as PairedRatios.h
// says, a thread's two phases of one iteration being one pair: each side's
// median over the phases and threads, and "ratio", the median of the pairs'
// ratios (pools over malloc), so that a phase that lost the processor on a
// loaded machine does not count. Patterns: an allocation freed at once,
// batches freed in the same and in the reverse order, batches freed by
// another thread, and a rolling set of live blocks of mixed sizes.
#include "PairedRatios.h"

#include "Kestos/memory/SmallBlockPool.h"

#include <benchmark/benchmark.h>

#include <barrier>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kOpsPerPhase = 4096;
constexpr std::size_t kBatch = 256;
constexpr std::size_t kLive = 512;
constexpr std::size_t kRollingSizes = 4096; // a multiple of kLive

struct Framework {
  static void* Allocate(std::size_t size) { return SAllocate(size); }
  static void Release(void* block, std::size_t size) { SDeallocate(block, size); }
};

struct Runtime {
  static void* Allocate(std::size_t size) { return std::malloc(size); }
  static void Release(void* block, std::size_t) { std::free(block); }
};

// A fixed set of threads that run one phase at a time, all together; the
// caller of Run is thread 0.
class TCrew {
public:
  explicit TCrew(int size) : mBarrier(size) {
    for (int i = 1; i < size; ++i)
      mThreads.emplace_back([this, i] { Serve(i); });
  }

  ~TCrew() {
    mBody = nullptr;
    mBarrier.arrive_and_wait();
    for (std::thread& thread : mThreads)
      thread.join();
  }

  void Run(const std::function<void(int)>& body) {
    mBody = &body;
    mBarrier.arrive_and_wait();
    body(0);
    mBarrier.arrive_and_wait();
  }

  // Every thread of the phase waits here for the others.
  void Sync() { mBarrier.arrive_and_wait(); }

private:
  void Serve(int index) {
    for (;;) {
      mBarrier.arrive_and_wait();
      if (!mBody)
        return;
      (*mBody)(index);
      mBarrier.arrive_and_wait();
    }
  }

  std::barrier<> mBarrier;
  const std::function<void(int)>* mBody = nullptr;
  std::vector<std::thread> mThreads;
};

enum class TPattern { kPairs, kSameOrder, kReverseOrder, kCrossThread, kRolling };

struct TCase {
  TPattern pattern;
  std::size_t low;
  std::size_t high;
  int threads;
};

// What one thread holds for one allocator between phases.
struct TLane {
  std::vector<void*> blocks;
  std::vector<std::size_t> sizes;
  std::size_t step = 0;
  // Nanoseconds per allocation and release, one per phase.
  std::vector<double> samples;
};

std::int64_t Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

template <typename A> void AllocateInto(std::vector<void*>& blocks, std::size_t size) {
  for (void*& block : blocks) {
    block = A::Allocate(size);
    benchmark::DoNotOptimize(block);
  }
}

// One phase of one thread: kOpsPerPhase allocations and releases, timed
// without the waits for the other threads.
template <typename A>
void Phase(const TCase& c, std::vector<TLane>& lanes, TCrew& crew, int thread) {
  TLane& lane = lanes[static_cast<std::size_t>(thread)];
  std::size_t size = c.low;
  std::vector<void*>& blocks = lane.blocks;
  Clock::time_point start = Clock::now();
  switch (c.pattern) {
  case TPattern::kPairs:
    for (std::size_t i = 0; i < kOpsPerPhase; ++i) {
      void* block = A::Allocate(size);
      benchmark::DoNotOptimize(block);
      A::Release(block, size);
    }
    break;
  case TPattern::kSameOrder:
    for (std::size_t round = 0; round < kOpsPerPhase / kBatch; ++round) {
      AllocateInto<A>(blocks, size);
      for (void* block : blocks)
        A::Release(block, size);
    }
    break;
  case TPattern::kReverseOrder:
    for (std::size_t round = 0; round < kOpsPerPhase / kBatch; ++round) {
      AllocateInto<A>(blocks, size);
      for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        A::Release(*it, size);
    }
    break;
  case TPattern::kCrossThread: {
    std::vector<void*>& neighbours =
        lanes[static_cast<std::size_t>(thread + 1) % lanes.size()].blocks;
    std::int64_t busy = 0;
    for (std::size_t round = 0; round < kOpsPerPhase / kBatch; ++round) {
      start = Clock::now();
      AllocateInto<A>(blocks, size);
      busy += Since(start);
      crew.Sync();
      start = Clock::now();
      for (void* block : neighbours)
        A::Release(block, size);
      busy += Since(start);
      crew.Sync();
    }
    lane.samples.push_back(static_cast<double>(busy) / kOpsPerPhase);
    return;
  }
  case TPattern::kRolling:
    // Each step releases the oldest live block and allocates a new one.
    for (std::size_t i = 0; i < kOpsPerPhase; ++i, ++lane.step) {
      std::size_t slot = lane.step % kLive;
      A::Release(blocks[slot], lane.sizes[lane.step % kRollingSizes]);
      blocks[slot] = A::Allocate(lane.sizes[(lane.step + kLive) % kRollingSizes]);
      benchmark::DoNotOptimize(blocks[slot]);
    }
    break;
  }
  lane.samples.push_back(static_cast<double>(Since(start)) / kOpsPerPhase);
}

template <typename A> void Prepare(const TCase& c, TLane& lane, int thread) {
  if (c.pattern != TPattern::kRolling) {
    lane.blocks.resize(kBatch);
    return;
  }
  std::mt19937 random(5 + static_cast<unsigned>(thread));
  lane.sizes.resize(kRollingSizes);
  for (std::size_t& size : lane.sizes)
    size = c.low + random() % (c.high - c.low + 1);
  lane.blocks.resize(kLive);
  for (std::size_t i = 0; i < kLive; ++i)
    lane.blocks[i] = A::Allocate(lane.sizes[i]);
}

template <typename A> void Finish(const TCase& c, TLane& lane) {
  if (c.pattern != TPattern::kRolling)
    return;
  for (std::size_t i = 0; i < kLive; ++i, ++lane.step)
    A::Release(lane.blocks[lane.step % kLive], lane.sizes[lane.step % kRollingSizes]);
}

// Each thread's phases of the pools and of malloc, paired by iteration.
benchsummary::PairedRatios Pairs(const std::vector<TLane>& pools,
                                 const std::vector<TLane>& runtime) {
  benchsummary::PairedRatios pairs;
  for (std::size_t thread = 0; thread < pools.size(); ++thread)
    for (std::size_t phase = 0; phase < pools[thread].samples.size(); ++phase)
      pairs.Add(pools[thread].samples[phase], runtime[thread].samples[phase]);
  return pairs;
}

void BM_Allocate(benchmark::State& state, TCase c) {
  auto threads = static_cast<std::size_t>(c.threads);
  std::vector<TLane> pools(threads), runtime(threads);
  TCrew crew(c.threads);
  crew.Run([&](int t) {
    Prepare<Framework>(c, pools[static_cast<std::size_t>(t)], t);
    Prepare<Runtime>(c, runtime[static_cast<std::size_t>(t)], t);
  });
  const std::function<void(int)> poolPhase = [&](int t) { Phase<Framework>(c, pools, crew, t); };
  const std::function<void(int)> runtimePhase = [&](int t) { Phase<Runtime>(c, runtime, crew, t); };
  std::size_t iteration = 0;
  for (auto _ : state) {
    benchsummary::RunAlternated(
        iteration++, [&] { crew.Run(poolPhase); }, [&] { crew.Run(runtimePhase); });
    state.SetIterationTime(pools[0].samples.back() * kOpsPerPhase * 1e-9);
  }
  crew.Run([&](int t) {
    Finish<Framework>(c, pools[static_cast<std::size_t>(t)]);
    Finish<Runtime>(c, runtime[static_cast<std::size_t>(t)]);
  });
  const benchsummary::PairedRatios pairs = Pairs(pools, runtime);
  state.counters["pools_ns"] = pairs.MedianOurs();
  state.counters["malloc_ns"] = pairs.MedianReference();
  state.counters["ratio"] = pairs.MedianRatio();
}

std::string Name(const TCase& c) {
  static const char* const kPatterns[] = {"Pairs", "SameOrder", "ReverseOrder", "CrossThread",
                                          "Rolling"};
  std::string name = std::string("BM_Allocate/") + kPatterns[static_cast<int>(c.pattern)] + "/" +
                     std::to_string(c.low);
  if (c.high != c.low)
    name += "-" + std::to_string(c.high);
  return name + "/threads:" + std::to_string(c.threads);
}

void Register(const TCase& c) {
  benchmark::RegisterBenchmark(Name(c).c_str(), BM_Allocate, c)->UseManualTime();
}

[[maybe_unused]] const bool sRegistered = [] {
  const TPattern fixedSize[] = {TPattern::kPairs, TPattern::kSameOrder, TPattern::kReverseOrder,
                                TPattern::kCrossThread};
  for (int threads : {1, 4})
    for (TPattern pattern : fixedSize)
      for (std::size_t size : {8, 16, 32, 48})
        if (pattern != TPattern::kCrossThread || threads > 1)
          Register({pattern, size, size, threads});
  for (int threads : {1, 4}) {
    Register({TPattern::kRolling, 8, 48, threads});
    Register({TPattern::kRolling, 8, 512, threads});
  }
  return true;
}();

} // namespace
