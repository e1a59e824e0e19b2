// SAllocate/SDeallocate beside malloc/free: one block at a time for the
// sizes framework objects and short strings use, and a rolling set of live
// blocks of mixed sizes.
#include "Kestos/memory/SmallBlockPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Framework {
  static void* Allocate(std::size_t size) { return SAllocate(size); }
  static void Release(void* block, std::size_t size) { SDeallocate(block, size); }
};

struct Runtime {
  static void* Allocate(std::size_t size) { return std::malloc(size); }
  static void Release(void* block, std::size_t) { std::free(block); }
};

template <typename Allocator> void BM_AllocateRelease(benchmark::State& state) {
  auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* block = Allocator::Allocate(size);
    benchmark::DoNotOptimize(block);
    Allocator::Release(block, size);
  }
}

// 512 live blocks; each step releases the oldest and allocates a new one.
template <typename Allocator> void BM_Rolling(benchmark::State& state) {
  auto low = static_cast<std::size_t>(state.range(0));
  auto high = static_cast<std::size_t>(state.range(1));
  constexpr std::size_t kLive = 512;
  std::mt19937 random(5);
  std::vector<std::size_t> sizes(4096);
  for (std::size_t& size : sizes)
    size = low + random() % (high - low + 1);
  std::vector<void*> live(kLive);
  for (std::size_t i = 0; i < kLive; ++i)
    live[i] = Allocator::Allocate(sizes[i]);
  std::size_t step = 0;
  for (auto _ : state) {
    std::size_t slot = step % kLive;
    Allocator::Release(live[slot], sizes[(step) % sizes.size()]);
    std::size_t size = sizes[(step + kLive) % sizes.size()];
    live[slot] = Allocator::Allocate(size);
    benchmark::DoNotOptimize(live[slot]);
    ++step;
  }
  for (std::size_t i = 0; i < kLive; ++i, ++step)
    Allocator::Release(live[step % kLive], sizes[step % sizes.size()]);
}

} // namespace

BENCHMARK(BM_AllocateRelease<Framework>)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Arg(48);
BENCHMARK(BM_AllocateRelease<Runtime>)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Arg(48);
BENCHMARK(BM_Rolling<Framework>)->Args({8, 48})->Args({8, 512});
BENCHMARK(BM_Rolling<Runtime>)->Args({8, 48})->Args({8, 512});
BENCHMARK(BM_AllocateRelease<Framework>)->Arg(8)->Threads(4);
BENCHMARK(BM_AllocateRelease<Runtime>)->Arg(8)->Threads(4);
