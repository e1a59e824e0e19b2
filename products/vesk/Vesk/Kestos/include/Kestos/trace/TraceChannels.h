// Trace channels: named switches that the debug options "Trace" and
// "DebugKeys" turn on and that code tests before it writes extra diagnostic
// output. A channel is made on its first mention and never removed; its
// index stays valid for the life of the process. The registry holds at most
// 1000 channels and refuses further ones.
//
// Thread-safety: adding is serialised by the registry's mutex and the count
// is published atomically; enabling sets a byte without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct TTraceChannel {
  // Cut to 128 bytes; not NUL-terminated when it fills the field.
  char mName[128];
  std::uint8_t mEnabled;
  std::uint8_t mStatus1;
  std::uint8_t mStatus2; // cleared by enabling
  std::uint32_t mIndex;  // the record's own position
};

class TTraceChannelRegistry {
public:
  static constexpr std::uint32_t kCapacity = 1000;
  // The index of a channel that the full registry refused.
  static constexpr std::int32_t kNoChannel = -1;

  TTraceChannelRegistry() = default;
  TTraceChannelRegistry(const TTraceChannelRegistry&) = delete;
  TTraceChannelRegistry& operator=(const TTraceChannelRegistry&) = delete;

  // The index of the channel with exactly this name (byte-wise, cut to 128
  // bytes), made when missing; kNoChannel, with an error line, when the
  // registry is full.
  std::int32_t FindOrAdd(const char* name);
  // Finds or adds the channel and switches it on.
  void Enable(const char* name);
  // The record at \p index, or null when no channel has that index.
  TTraceChannel* At(std::int32_t index);
  std::uint32_t GetCount() const { return mCount.load(std::memory_order_acquire); }

private:
  std::mutex mMutex;
  std::atomic<std::uint32_t> mCount{0};
  TTraceChannel* mSorted[kCapacity] = {};  // ordered by name
  TTraceChannel mChannels[kCapacity] = {}; // in creation order
};

// The process-wide registry, built on first use and never destroyed.
TTraceChannelRegistry& STraceChannels();

std::int32_t SFindOrAddTraceChannel(const char* name);
void SEnableTraceChannel(const char* name);
TTraceChannel* STraceChannelAt(std::int32_t index);
