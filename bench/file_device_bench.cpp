// Reading and writing a 16 MiB file through the file device beside plain C
// stdio, in 64 KiB blocks. The device's write includes its commit: the
// temporary file is flushed to disk and renamed over the target.

#include "Kestos/files/AFile.h"
#include "quorvan/testing/TempFolder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// 16 MiB in 64 KiB blocks makes 256 calls per iteration; the size is a whole number of blocks, so
// no loop needs a short tail.
constexpr std::size_t kFileSize = 16u << 20;
constexpr std::uint32_t kBlock = 64u << 10;

// A scratch folder removed at exit.
const std::string& Folder() {
  // Static, so every benchmark shares one folder, created on first use.
  static const quorvan::testing::TempFolder folder("file_device_bench");
  return folder.Root();
}

// Built once and reused by every write; the byte value depends on the position i.
const std::vector<char>& Payload() {
  static const std::vector<char> bytes = [] {
    std::vector<char> result(kFileSize);
    for (std::size_t i = 0; i < result.size(); ++i)
      result[i] = static_cast<char>(i * 131 + (i >> 12));
    return result;
  }();
  return bytes;
}

std::string Target(const char* name) {
  return Folder() + "/" + name;
}

// fflush must come first so stdio's buffer reaches the kernel before fsync pushes it to disk; with
// sync set, this matches the device's commit.
void PlainWrite(const std::string& name, bool sync) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  for (std::size_t at = 0; at < kFileSize; at += kBlock)
    std::fwrite(Payload().data() + at, 1, kBlock, file);
  std::fflush(file);
  if (sync)
    ::fsync(::fileno(file));
  std::fclose(file);
}

void BM_DeviceWrite(benchmark::State& state) {
  const std::string target = Target("device-write");
  for (auto _ : state) {
    // A new device each iteration, so opening, the writes and Close are all timed.
    TRefPtr<AFile> device = SCreateFileDevice();
    device->SetPath(quorvan::filesystem::path(target));
    device->Open(AStreamDevice::kModeWrite);
    for (std::size_t at = 0; at < kFileSize; at += kBlock)
      AStreamDevice::Write(*device, Payload().data() + at, kBlock);
    device->Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string target = Target("plain-write");
  // range(0) is the Arg value: 0 skips fsync, and 1 calls it after every write.
  const bool sync = state.range(0) != 0;
  for (auto _ : state)
    PlainWrite(target, sync);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_DeviceRead(benchmark::State& state) {
  const std::string target = Target("read");
  // The file is written once, untimed, so every read iteration finds a complete 16 MiB file.
  PlainWrite(target, false);
  std::vector<char> block(kBlock);
  for (auto _ : state) {
    TRefPtr<AFile> device = SCreateFileDevice();
    device->SetPath(quorvan::filesystem::path(target));
    device->Open(AStreamDevice::kModeRead);
    for (std::size_t at = 0; at < kFileSize; at += kBlock)
      AStreamDevice::Read(*device, block.data(), kBlock);
    device->Close();
    // Marking the buffer as used keeps the reads from being optimized away.
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_PlainRead(benchmark::State& state) {
  const std::string target = Target("read");
  PlainWrite(target, false);
  std::vector<char> block(kBlock);
  for (auto _ : state) {
    std::FILE* file = std::fopen(target.c_str(), "rb");
    for (std::size_t at = 0; at < kFileSize; at += kBlock)
      if (std::fread(block.data(), 1, kBlock, file) != kBlock)
        std::abort();
    std::fclose(file);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

} // namespace

BENCHMARK(BM_DeviceWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
// Registered twice, without fsync (Arg 0) and with it (Arg 1), to bracket the device's write.
BENCHMARK(BM_PlainWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeviceRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
