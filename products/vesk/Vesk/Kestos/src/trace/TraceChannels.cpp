/*
 * Keeps named trace channels in a fixed array, together with an array of pointers sorted by name
 * for binary search. FindOrAdd runs under the mutex and returns the index of an existing channel
 * or appends a new one. Indices follow insertion order and never change. Names are cut to the size
 * of the name field, so names that share that prefix share a single channel.
 */
#include "Kestos/trace/TraceChannels.h"

#include "quorvan/logging/LineFactory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr std::size_t kNameSize = sizeof(TTraceChannel::mName);

// A full-length mName has no terminator, so strnlen bounds the length.
std::string_view NameOf(const TTraceChannel* channel) {
  return {channel->mName, strnlen(channel->mName, kNameSize)};
}

std::string_view CutName(const char* name) {
  return {name, strnlen(name, kNameSize)};
}

} // namespace

std::int32_t TTraceChannelRegistry::FindOrAdd(const char* name) {
  const std::string_view key = CutName(name ? name : "");
  const std::lock_guard<std::mutex> lock(mMutex);
  const std::uint32_t count = mCount.load(std::memory_order_relaxed);
  TTraceChannel** const end = mSorted + count;
  TTraceChannel** const at =
      std::lower_bound(mSorted, end, key, [](const TTraceChannel* channel, std::string_view k) {
        return NameOf(channel) < k;
      });
  if (at != end && NameOf(*at) == key)
    return static_cast<std::int32_t>((*at)->mIndex);

  // Once kCapacity channels exist, the name is logged as refused and kNoChannel is returned.
  if (count == kCapacity) {
    quorvan::logging::openDefaultLine(quorvan::logging::Level::error)
        << "Trace channel '" << key << "' refused: no room for more than " << kCapacity
        << " channels";
    return kNoChannel;
  }
  TTraceChannel& channel = mChannels[count];
  std::memset(&channel, 0, sizeof channel);
  std::memcpy(channel.mName, key.data(), key.size());
  channel.mIndex = count;
  // Moves the pointers from the insertion point up by one to keep mSorted in order; the channel
  // itself stays at its array index.
  std::move_backward(at, end, end + 1);
  *at = &channel;
  // The count rises only after the channel and its sorted pointer are filled in, and it is
  // published with release ordering.
  mCount.fetch_add(1, std::memory_order_release);
  return static_cast<std::int32_t>(count);
}

void TTraceChannelRegistry::Enable(const char* name) {
  // An unknown name is added first. If it cannot be added, At finds no channel and nothing is
  // enabled.
  if (TTraceChannel* channel = At(FindOrAdd(name))) {
    channel->mEnabled = 1;
    channel->mStatus2 = 0;
  }
}

TTraceChannel* TTraceChannelRegistry::At(std::int32_t index) {
  if (index < 0 || static_cast<std::uint32_t>(index) >= GetCount())
    return nullptr;
  return &mChannels[index];
}

TTraceChannelRegistry& STraceChannels() {
  // Built in place and never destroyed, so that channels still answer while
  // static objects are torn down.
  alignas(TTraceChannelRegistry) static unsigned char sStorage[sizeof(TTraceChannelRegistry)];
  static TTraceChannelRegistry* const sRegistry = new (sStorage) TTraceChannelRegistry();
  return *sRegistry;
}

std::int32_t SFindOrAddTraceChannel(const char* name) {
  return STraceChannels().FindOrAdd(name);
}

void SEnableTraceChannel(const char* name) {
  STraceChannels().Enable(name);
}

TTraceChannel* STraceChannelAt(std::int32_t index) {
  return STraceChannels().At(index);
}
