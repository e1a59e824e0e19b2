/*
 * Records trace events into a recorder's fixed-size shards of slots. Each event takes one slot,
 * and each copied string argument takes a run of consecutive slots, both claimed by a lock-free
 * reservation. A shard is chosen by hashing the thread id and the time; when that shard is full,
 * the following shards are tried in turn. Collecting walks each shard, skips argument blocks and
 * returns the events sorted by time, process and thread. Events can also be written to a text
 * sink, one line per event, with group, name and string values escaped from UTF-8.
 */
#include "Kestos/trace/TraceEvents.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Published with release and read with acquire, so a reader sees the context as it was when it was
// set.
std::atomic<TTraceContext*> sTraceContext{nullptr};

constexpr char kOutOfArgumentMemory[] = "<Out of arg. memory>";
constexpr std::uint64_t kLargestArgumentBlock = 0x7fffffff;

// Nanoseconds from the monotonic clock, used as the event time when the recorder has no mClock.
std::uint64_t PerformanceCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// Both ids are system calls; a thread asks once.
std::uint64_t CurrentThreadId() {
  thread_local const std::uint64_t sThreadId = static_cast<std::uint64_t>(::syscall(SYS_gettid));
  return sThreadId;
}

std::uint32_t CurrentProcessId() {
  thread_local const std::uint32_t sProcessId = static_cast<std::uint32_t>(::getpid());
  return sProcessId;
}

// Takes count slots at once, or none when they would pass the capacity.
TTraceSlot* ReserveSlots(TTraceShard* shard, std::uint64_t count) {
  // Compare-exchange loop: the count moves only if no other thread changed it in the meantime; on
  // failure, taken is reloaded and checked again. The first test keeps mCapacity - count from
  // wrapping. For example, with capacity 100, taken 98 and count 3, 98 > 97, so nothing is
  // claimed.
  std::uint64_t taken = shard->mCount.load(std::memory_order_relaxed);
  do {
    if (count > shard->mCapacity || taken > shard->mCapacity - count)
      return nullptr;
  } while (!shard->mCount.compare_exchange_weak(taken, taken + count, std::memory_order_acq_rel,
                                                std::memory_order_relaxed));
  return shard->mSlots + taken;
}

// Copies every string value into the shard, so the event outlives the
// caller's texts.
void CopyStringArguments(TTraceShard* shard, TTraceEvent& event) {
  // Each copy takes its own argument block in the same shard. If that fails, the value is replaced
  // by a fixed marker, so the stored event does not point at the caller's text.
  for (std::uint8_t i = 0; i < event.mStringCount; ++i) {
    const char* value = event.mStrings[i].mValue ? event.mStrings[i].mValue : "";
    std::size_t size = std::strlen(value) + 1;
    void* copy = shard->mAllocate ? shard->mAllocate(shard, size) : nullptr;
    if (copy) {
      std::memcpy(copy, value, size);
      event.mStrings[i].mValue = static_cast<const char*>(copy);
    } else {
      event.mStrings[i].mValue = kOutOfArgumentMemory;
    }
  }
}

// A strict UTF-8 decoder: overlong forms, surrogates and code points above
// U+10FFFF reject, and a rejecting decoder stays so.
class TUtf8Decoder {
public:
  enum TResult { kNeedMore, kCodePoint, kRejected };

  // Takes one byte at a time and returns kNeedMore while a sequence is incomplete, kCodePoint when
  // one ends, and kRejected from the first bad byte onward.
  TResult Feed(unsigned char byte) {
    if (mRejected)
      return kRejected;
    if (mNeeded == 0)
      return Start(byte);
    // A continuation byte must have the form 10xxxxxx and lie in the range Start set for it. After
    // the first continuation byte, the range goes back to 0x80..0xBF.
    if ((byte & 0xC0) != 0x80 || byte < mLow || byte > mHigh)
      return Reject();
    mLow = 0x80;
    mHigh = 0xBF;
    mCodePoint = (mCodePoint << 6) | (byte & 0x3F);
    return --mNeeded == 0 ? kCodePoint : kNeedMore;
  }
  std::uint32_t CodePoint() const { return mCodePoint; }

private:
  TResult Start(unsigned char byte) {
    mLow = 0x80;
    mHigh = 0xBF;
    if (byte < 0x80) {
      mCodePoint = byte;
      return kCodePoint;
    }
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so two-byte leads begin at 0xC2.
    if (byte >= 0xC2 && byte <= 0xDF) {
      mNeeded = 1;
      mCodePoint = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      mNeeded = 2;
      mCodePoint = byte & 0x0F;
      if (byte == 0xE0)
        mLow = 0xA0; // no overlong forms
      if (byte == 0xED)
        mHigh = 0x9F; // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      mNeeded = 3;
      mCodePoint = byte & 0x07;
      // After F0, a second byte below 0x90 would encode a code point under U+10000 in four bytes,
      // which is an overlong form.
      if (byte == 0xF0)
        mLow = 0x90;
      if (byte == 0xF4)
        mHigh = 0x8F; // nothing above U+10FFFF
    } else {
      return Reject();
    }
    return kNeedMore;
  }
  TResult Reject() {
    mRejected = true;
    return kRejected;
  }

  std::uint32_t mCodePoint = 0;
  int mNeeded = 0;
  unsigned char mLow = 0x80;
  unsigned char mHigh = 0xBF;
  bool mRejected = false;
};

void AppendEscapedCodePoint(TTraceText& text, std::uint32_t codePoint) {
  static constexpr char kControlEscapes[] = "abtnvfr";
  if (codePoint >= 7 && codePoint <= 13)
    STraceAppendFormat(text, "\\%c", kControlEscapes[codePoint - 7]);
  else if (codePoint == '"' || codePoint == '\\')
    STraceAppendFormat(text, "\\%c", static_cast<char>(codePoint));
  else if (codePoint < 128)
    STraceAppendFormat(text, "%c", static_cast<char>(codePoint));
  else
    STraceAppendFormat(text, "\\u%04X", codePoint);
}

} // namespace

TTraceContext* SGetTraceContext() {
  return sTraceContext.load(std::memory_order_acquire);
}

void SSetTraceContext(TTraceContext* context) {
  sTraceContext.store(context, std::memory_order_release);
}

bool STraceRecorderIsActive(const TTraceRecorder* recorder) {
  return recorder && recorder->mActive.load(std::memory_order_acquire) != 0;
}

// The 1/1000 scale applies only when times are written as text. Each shard gets slotsPerShard
// slots and the shard argument allocator.
TTraceRecorder* STraceCreateRecorder(std::uint64_t slotsPerShard) {
  auto* recorder = new TTraceRecorder;
  recorder->mTickNumerator = 1;
  recorder->mTickDenominator = 1000;
  for (TTraceShard*& shard : recorder->mShards) {
    shard = new TTraceShard{
        &STraceAllocateArgumentMemory, slotsPerShard, {0}, new TTraceSlot[slotsPerShard]};
  }
  return recorder;
}

void STraceDestroyRecorder(TTraceRecorder* recorder) {
  if (!recorder)
    return;
  for (TTraceShard* shard : recorder->mShards) {
    if (shard)
      delete[] shard->mSlots;
    delete shard;
  }
  delete recorder;
}

std::vector<TTraceEvent> STraceCollectEvents(const TTraceRecorder& recorder) {
  std::vector<const TTraceEvent*> stored;
  for (const TTraceShard* shard : recorder.mShards) {
    if (!shard)
      continue;
    std::uint64_t count = std::min(shard->mCount.load(std::memory_order_acquire), shard->mCapacity);
    for (std::uint64_t i = 0; i < count;) {
      const TTraceSlot& slot = shard->mSlots[i];
      if (slot.mKind == TTraceSlot::kEvent)
        stored.push_back(reinterpret_cast<const TTraceEvent*>(slot.mPayload));
      // An argument block's header says how many slots follow it, so the walk jumps over them; an
      // event takes a single slot.
      i += 1 + (slot.mKind == TTraceSlot::kArgumentMemory ? slot.mFurtherSlots : 0);
    }
  }
  // Events from all shards are merged in time order.
  std::sort(stored.begin(), stored.end(), STraceCompareEvents);
  std::vector<TTraceEvent> events;
  events.reserve(stored.size());
  // Events are returned as copies, but their string values still point into the shards, so the
  // recorder must outlive any use of them.
  for (const TTraceEvent* event : stored)
    events.push_back(*event);
  return events;
}

void STraceFillEvent(TTraceRecorder* recorder, TTraceEvent& event, const char* group,
                     const char* name, char phase) {
  // A recorder clock, when set, supplies the time and also receives the event's group, name and
  // phase.
  event.mTime = recorder->mClock ? recorder->mClock(recorder->mClockContext, group, name, phase)
                                 : PerformanceCounter();
  event.mProcessId = CurrentProcessId();
  event.mThreadId = CurrentThreadId();
  event.mGroup = group;
  event.mName = name;
  event.mPhase = static_cast<unsigned char>(phase);
  event.mStringCount = event.mIntCount = event.mFloatCount = 0;
}

void STraceRecordEvent(TTraceRecorder* recorder, const char* group, const char* name, char phase) {
  TTraceEvent event{};
  STraceFillEvent(recorder, event, group, name, phase);
  // The line is written from the caller's string pointers before the event is stored. It is
  // written even when no slot is free.
  if (recorder->mSink)
    STraceFormatEvent(recorder, event, recorder->mSink, recorder->mSinkContext);
  STraceStoreEvent(recorder, event);
}

// Mixes the four 32-bit halves of the thread id and the time into one word; only its low bits
// choose a shard.
std::uint32_t STraceHash(std::uint64_t threadId, std::uint64_t time) {
  const std::uint32_t words[] = {
      static_cast<std::uint32_t>(threadId), static_cast<std::uint32_t>(threadId >> 32),
      static_cast<std::uint32_t>(time), static_cast<std::uint32_t>(time >> 32)};
  std::uint32_t h = 0x971e502d, c1 = 0x95543787, c2 = 0x2ad7eb25;
  for (std::uint32_t w : words) {
    std::uint32_t r = std::rotl(h, 13);
    c1 = (c1 + 0x18b29dec) * 5;
    c2 = c2 * 5 + 0x6bce6396;
    std::uint32_t k = std::rotl(c1 * w, 11) * c2;
    h = k ^ (r * 5 + 0x52dce729);
  }
  h ^= 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  return h ^ (h >> 16) ^ 0x4356;
}

std::uint32_t STraceShardForEvent(const TTraceEvent& event) {
  // The mask relies on kTraceShardCount being a power of two; with 8 shards, for example, it keeps
  // the low 3 bits.
  return STraceHash(event.mThreadId, event.mTime) & (kTraceShardCount - 1);
}

TTraceEvent* STraceAllocateEventSlot(TTraceRecorder* recorder, std::uint32_t firstShard,
                                     TTraceShard** shardOut) {
  for (std::uint32_t n = 0; n < kTraceShardCount; ++n) {
    // Tries the shards in turn from firstShard, wrapping around. It returns null only when every
    // shard is full or absent.
    TTraceShard* shard = recorder->mShards[(firstShard + n) % kTraceShardCount];
    if (!shard)
      continue;
    if (TTraceSlot* slot = ReserveSlots(shard, 1)) {
      slot->mKind = TTraceSlot::kEvent;
      slot->mFurtherSlots = 0;
      slot->mUnused = 0;
      if (shardOut)
        *shardOut = shard;
      return reinterpret_cast<TTraceEvent*>(slot->mPayload);
    }
  }
  return nullptr;
}

bool STraceStoreEvent(TTraceRecorder* recorder, const TTraceEvent& event) {
  TTraceShard* shard = nullptr;
  TTraceEvent* slot = STraceAllocateEventSlot(recorder, STraceShardForEvent(event), &shard);
  if (!slot)
    return false;
  // The event is copied byte for byte into the slot, and then its string pointers are redirected
  // to copies in the same shard.
  std::memcpy(static_cast<void*>(slot), &event, sizeof event);
  CopyStringArguments(shard, *slot);
  return true;
}

void* STraceAllocateArgumentMemory(TTraceShard* shard, std::uint64_t size) {
  if (size > kLargestArgumentBlock)
    return nullptr;
  // The block's first header takes room too.
  std::uint64_t count = (size + kTraceSlotHeaderSize + kTraceSlotSize - 1) / kTraceSlotSize;
  TTraceSlot* first = ReserveSlots(shard, count);
  if (!first)
    return nullptr;
  first->mKind = TTraceSlot::kArgumentMemory;
  // Only the first slot gets a header, and its count lets STraceCollectEvents skip the raw slots
  // that follow.
  first->mFurtherSlots = static_cast<std::uint32_t>(count - 1);
  first->mUnused = 0;
  return first->mPayload;
}

void STraceAppendFormat(TTraceText& text, const char* format, ...) {
  // Once a text has overflowed, nothing more is appended, and the piece that overflowed is removed
  // by ending the text where that piece began.
  if (text.mOverflowed)
    return;
  std::size_t room = text.mCapacity - text.mLength;
  va_list arguments;
  va_start(arguments, format);
  int written = std::vsnprintf(text.mBuffer + text.mLength, room, format, arguments);
  va_end(arguments);
  // vsnprintf returns the length it needed, so a result of room or more means the output was cut.
  // For example, room 5 with "hello" returns 5 because the terminator did not fit.
  if (written < 0 || static_cast<std::size_t>(written) >= room) {
    text.mOverflowed = true;
    text.mBuffer[text.mLength] = '\0';
    return;
  }
  text.mLength += static_cast<std::size_t>(written);
}

void STraceEscape(TTraceText& text, const char* utf8) {
  TUtf8Decoder decoder;
  // Escaping stops at the first byte the decoder rejects and drops the rest of the string; an
  // unfinished sequence at the end is dropped as well.
  for (const char* at = utf8; *at; ++at) {
    switch (decoder.Feed(static_cast<unsigned char>(*at))) {
    case TUtf8Decoder::kCodePoint:
      AppendEscapedCodePoint(text, decoder.CodePoint());
      break;
    case TUtf8Decoder::kNeedMore:
      break;
    case TUtf8Decoder::kRejected:
      return;
    }
  }
}

std::uint64_t STraceTicksToTime(const TTraceRecorder& recorder, std::uint64_t ticks) {
  // Multiplies before dividing to keep precision; with 1/1000, for example, 5000000 ns becomes
  // 5000. A zero denominator leaves the ticks unchanged.
  return recorder.mTickDenominator ? ticks * recorder.mTickNumerator / recorder.mTickDenominator
                                   : ticks;
}

bool STraceFormatEventText(const TTraceRecorder* recorder, const TTraceEvent& event,
                           char (&buffer)[kTraceTextCapacity]) {
  TTraceText text{buffer, sizeof buffer};
  buffer[0] = '\0';
  // Times from a recorder clock are written as given; only the built-in counter's ticks are
  // scaled.
  std::uint64_t time = recorder->mClock ? event.mTime : STraceTicksToTime(*recorder, event.mTime);
  // A line holds the time, process id and thread id, then the quoted group, name and phase, then
  // each string, int and float argument as a quoted name followed by its value.
  STraceAppendFormat(text, "%s%llu %u %llu", "", static_cast<unsigned long long>(time),
                     event.mProcessId, static_cast<unsigned long long>(event.mThreadId));
  STraceAppendFormat(text, " \"");
  STraceEscape(text, event.mGroup ? event.mGroup : "");
  STraceAppendFormat(text, "\" \"");
  STraceEscape(text, event.mName ? event.mName : "");
  STraceAppendFormat(text, "\" \"%c\"", static_cast<char>(event.mPhase));
  // Each count is capped at kTraceArgumentCapacity, the number of entries the loops read up to.
  for (std::uint8_t i = 0; i < std::min<std::uint8_t>(event.mStringCount, kTraceArgumentCapacity);
       ++i) {
    STraceAppendFormat(text, " \"%s\" \"", event.mStrings[i].mName);
    STraceEscape(text, event.mStrings[i].mValue);
    STraceAppendFormat(text, "\"");
  }
  for (std::uint8_t i = 0; i < std::min<std::uint8_t>(event.mIntCount, kTraceArgumentCapacity); ++i)
    STraceAppendFormat(text, " \"%s\" %d", event.mInts[i].mName, event.mInts[i].mValue);
  for (std::uint8_t i = 0; i < std::min<std::uint8_t>(event.mFloatCount, kTraceArgumentCapacity);
       ++i)
    STraceAppendFormat(text, " \"%s\" %f", event.mFloats[i].mName, event.mFloats[i].mValue);
  // Returns false when any piece did not fit, and STraceFormatEvent then passes nothing to the
  // sink.
  return !text.mOverflowed;
}

void STraceFormatEvent(const TTraceRecorder* recorder, const TTraceEvent& event,
                       TTraceTextSink sink, void* context) {
  char buffer[kTraceTextCapacity];
  if (STraceFormatEventText(recorder, event, buffer))
    sink(context, buffer);
}

bool STraceCompareEvents(const TTraceEvent* a, const TTraceEvent* b) {
  if (a->mTime != b->mTime)
    return a->mTime < b->mTime;
  if (a->mProcessId != b->mProcessId)
    return a->mProcessId < b->mProcessId;
  if (a->mThreadId != b->mThreadId)
    return a->mThreadId < b->mThreadId;
  // Events that tie on time, process and thread are ordered by address, which gives std::sort a
  // strict total order.
  return std::less<const TTraceEvent*>()(a, b);
}

void STraceScopeEvent(const char* group, const char* name, char phase) {
  TTraceContext* context = SGetTraceContext();
  // Nothing is recorded without a context or while the context's recorder is inactive.
  if (context && STraceRecorderIsActive(context->mRecorder))
    STraceRecordEvent(context->mRecorder, group, name, phase);
}

TTraceScope::TTraceScope(const char* group, const char* name) : mGroup(group), mName(name) {
  // 'B' marks the begin event and 'E' the end event. Each checks the recorder separately, so a
  // scope can record only one of the pair.
  STraceScopeEvent(mGroup, mName, 'B');
}

TTraceScope::~TTraceScope() {
  STraceScopeEvent(mGroup, mName, 'E');
}
