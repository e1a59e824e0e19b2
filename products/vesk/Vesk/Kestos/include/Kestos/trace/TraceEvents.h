// The trace-event recorder: begin and end events of profiled scopes with a
// high-resolution time stamp, the process and thread, a group and a name,
// stored from any thread into preallocated shards through compare-and-swap
// counters, and optionally passed at once as one line of text to a sink.
// Code reaches the recorder through the process-wide trace context; a scope
// records only while the context is set and its recorder active.
//
// Thread-safety: every operation may run on any thread at the same time.
// Recording takes no lock and allocates nothing from the general heap; slots
// are never reused while the recorder exists. Creating and destroying a
// recorder, and reading its events, belong to one thread while nobody
// records.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kTraceShardCount = 16;
inline constexpr std::size_t kTraceSlotSize = 208;
inline constexpr std::size_t kTraceSlotHeaderSize = 16;
inline constexpr std::size_t kTraceEventSize = kTraceSlotSize - kTraceSlotHeaderSize;
inline constexpr std::size_t kTraceTextCapacity = 2048;
inline constexpr std::uint32_t kTraceArgumentCapacity = 3;

struct TTraceEvent {
  struct TStringArgument {
    const char* mName;
    const char* mValue;
  };
  struct TIntArgument {
    const char* mName;
    std::int32_t mValue;
  };
  struct TFloatArgument {
    const char* mName;
    double mValue;
  };

  std::uint64_t mTime;
  std::uint32_t mProcessId;
  std::uint64_t mThreadId;
  const char* mGroup;
  const char* mName;
  std::uint32_t mPhase;
  std::uint8_t mStringCount;
  std::uint8_t mIntCount;
  std::uint8_t mFloatCount;
  TStringArgument mStrings[kTraceArgumentCapacity];
  TIntArgument mInts[kTraceArgumentCapacity];
  TFloatArgument mFloats[kTraceArgumentCapacity];
};
static_assert(sizeof(TTraceEvent) == kTraceEventSize);

struct TTraceSlot {
  enum TKind : std::uint32_t { kEvent = 0, kArgumentMemory = 1 };
  std::uint32_t mKind;
  std::uint32_t mFurtherSlots; // of an argument block
  std::uint64_t mUnused;
  alignas(8) unsigned char mPayload[kTraceEventSize];
};
static_assert(sizeof(TTraceSlot) == kTraceSlotSize);

struct TTraceShard;
using TTraceAllocateFunction = void* (*)(TTraceShard* shard, std::uint64_t size);

struct TTraceShard {
  TTraceAllocateFunction mAllocate;
  std::uint64_t mCapacity;
  std::atomic<std::uint64_t> mCount;
  TTraceSlot* mSlots;
};

// Supplies the time stamp of an event in place of the performance counter.
using TTraceClockFunction = std::uint64_t (*)(void* context, const char* group, const char* name,
                                              char phase);
using TTraceTextSink = void (*)(void* context, const char* text);

struct TTraceRecorder {
  std::atomic<std::uint32_t> mActive{0};
  std::uint64_t mTickNumerator = 1;
  std::uint64_t mTickDenominator = 1;
  TTraceClockFunction mClock = nullptr;
  void* mClockContext = nullptr;
  TTraceTextSink mSink = nullptr;
  void* mSinkContext = nullptr;
  TTraceShard* mShards[kTraceShardCount] = {};
};

struct TTraceContext {
  void* mReserved = nullptr;
  TTraceRecorder* mRecorder = nullptr;
};

TTraceContext* SGetTraceContext();
void SSetTraceContext(TTraceContext* context);
bool STraceRecorderIsActive(const TTraceRecorder* recorder);

// A recorder with slotsPerShard slots in each shard, its argument memory
// taken from the shards, its ticks counted in nanoseconds and written in
// microseconds; inactive until mActive is set.
TTraceRecorder* STraceCreateRecorder(std::uint64_t slotsPerShard);
void STraceDestroyRecorder(TTraceRecorder* recorder);
// The stored events in output order.
std::vector<TTraceEvent> STraceCollectEvents(const TTraceRecorder& recorder);

void STraceRecordEvent(TTraceRecorder* recorder, const char* group, const char* name, char phase);
void STraceFillEvent(TTraceRecorder* recorder, TTraceEvent& event, const char* group,
                     const char* name, char phase);
// False when every shard is full: the event is lost.
bool STraceStoreEvent(TTraceRecorder* recorder, const TTraceEvent& event);
// The payload of a free event slot at or after the starting shard, and its
// shard; null when every shard is full.
TTraceEvent* STraceAllocateEventSlot(TTraceRecorder* recorder, std::uint32_t firstShard,
                                     TTraceShard** shard);
// Consecutive slots holding at least size bytes after the first header, or
// null when the shard lacks them.
void* STraceAllocateArgumentMemory(TTraceShard* shard, std::uint64_t size);
std::uint32_t STraceHash(std::uint64_t threadId, std::uint64_t time);
std::uint32_t STraceShardForEvent(const TTraceEvent& event);
// The event's text line to the sink, unless it does not fit the buffer.
void STraceFormatEvent(const TTraceRecorder* recorder, const TTraceEvent& event,
                       TTraceTextSink sink, void* context);
// Builds the text alone; false when it overflowed.
bool STraceFormatEventText(const TTraceRecorder* recorder, const TTraceEvent& event,
                           char (&text)[kTraceTextCapacity]);

// A bounded text of one event line.
struct TTraceText {
  char* mBuffer;
  std::size_t mCapacity;
  std::size_t mLength = 0;
  bool mOverflowed = false;
};
void STraceAppendFormat(TTraceText& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// UTF-8 with control characters, quotes and backslashes escaped and code
// points from 128 up as \uXXXX; the rest after an invalid sequence is left
// out.
void STraceEscape(TTraceText& text, const char* utf8);
// Time, process, thread, then storage position.
bool STraceCompareEvents(const TTraceEvent* a, const TTraceEvent* b);
std::uint64_t STraceTicksToTime(const TTraceRecorder& recorder, std::uint64_t ticks);

// Records 'B' when built and 'E' when destroyed, while tracing is on.
class TTraceScope {
public:
  TTraceScope(const char* group, const char* name);
  ~TTraceScope();
  TTraceScope(const TTraceScope&) = delete;
  TTraceScope& operator=(const TTraceScope&) = delete;

private:
  const char* mGroup;
  const char* mName;
};
// One event on the recorder of the trace context, when set and active.
void STraceScopeEvent(const char* group, const char* name, char phase);
