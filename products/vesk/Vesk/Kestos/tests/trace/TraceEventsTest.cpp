/*
 * Tests the trace recorder. Scopes and recorded events are formatted as text lines for a sink, and
 * are also stored in the recorder's shards, from which STraceCollectEvents gathers them in order.
 * STraceCreateRecorder makes a recorder with a given number of slots per shard, and
 * STraceDestroyRecorder frees it. A shard's slots hold both events and argument memory. The
 * fixture gives its recorder a counting clock and a sink that collects lines; scopes reach the
 * recorder only after a test installs the context. Escaping, tick scaling and storage from many
 * threads are checked separately.
 */
#include "Kestos/trace/TraceEvents.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

struct RecorderDeleter {
  // Pairs each created recorder with its destroy call, so a test that stops on a failed assertion
  // still frees it.
  void operator()(TTraceRecorder* recorder) const { STraceDestroyRecorder(recorder); }
};
using RecorderPtr = std::unique_ptr<TTraceRecorder, RecorderDeleter>;

RecorderPtr MakeRecorder(std::uint64_t slotsPerShard) {
  RecorderPtr recorder(STraceCreateRecorder(slotsPerShard));
  // Recorders start active; a test turns mActive off to check that nothing is recorded.
  recorder->mActive = 1;
  return recorder;
}

std::uint64_t FixedClock(void* context, const char*, const char*, char) {
  // Returns the current value and then increments it, so successive events get 5, 6, 7 and so on
  // from the fixture's start of 5.
  return (*static_cast<std::uint64_t*>(context))++;
}

void CollectText(void* context, const char* text) {
  static_cast<std::vector<std::string>*>(context)->push_back(text);
}

std::string Escaped(const char* utf8) {
  char buffer[64];
  TTraceText text{buffer, sizeof buffer};
  // Starts the buffer empty, so a case where escaping writes nothing gives an empty string.
  buffer[0] = '\0';
  STraceEscape(text, utf8);
  return buffer;
}

// Installs the recorder as the trace context's for the test's lifetime.
class TraceEventsTest : public ::testing::Test {
protected:
  void SetUp() override {
    mRecorder->mClock = &FixedClock;
    mRecorder->mClockContext = &mNextTime;
    mRecorder->mSink = &CollectText;
    mRecorder->mSinkContext = &mLines;
    // Only the pointer is stored; scopes cannot reach the recorder until a test calls
    // SSetTraceContext.
    mContext.mRecorder = mRecorder.get();
  }
  // Clears the installed context before the fixture's recorder is destroyed with the fixture.
  void TearDown() override { SSetTraceContext(nullptr); }

  // The process and thread ids, as they appear after the time in each line.
  std::string Ids() const { return std::to_string(::getpid()) + " " + std::to_string(::gettid()); }

  RecorderPtr mRecorder = MakeRecorder(8);
  TTraceContext mContext;
  std::uint64_t mNextTime = 5;
  std::vector<std::string> mLines;
};

TEST_F(TraceEventsTest, ScopesRecordOnlyWhileTheContextIsSetAndActive) {
  { TTraceScope scope("FileSystem", "SQueryToFileDataVector"); }
  SSetTraceContext(&mContext);
  mRecorder->mActive = 0;
  { TTraceScope scope("FileSystem", "SQueryToFileDataVector"); }
  EXPECT_TRUE(mLines.empty());
  EXPECT_TRUE(STraceCollectEvents(*mRecorder).empty());

  mRecorder->mActive = 1;
  { TTraceScope scope("FileSystem", "SQueryToFileDataVector"); }
  // Begin and end take consecutive clock values, 5 and 6. Each line holds the time, the two ids,
  // then the quoted group, name and phase.
  EXPECT_EQ(mLines, (std::vector<std::string>{
                        "5 " + Ids() + " \"FileSystem\" \"SQueryToFileDataVector\" \"B\"",
                        "6 " + Ids() + " \"FileSystem\" \"SQueryToFileDataVector\" \"E\""}));
  std::vector<TTraceEvent> events = STraceCollectEvents(*mRecorder);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].mPhase, 'B');
  EXPECT_EQ(events[1].mPhase, 'E');
  EXPECT_EQ(events[1].mTime, 6u);
}

TEST_F(TraceEventsTest, ArgumentsAreWrittenAfterTheEvent) {
  TTraceEvent event{};
  // FillEvent takes the event's time from the clock: here 5.
  STraceFillEvent(mRecorder.get(), event, "G", "N", 'X');
  event.mStringCount = 1;
  event.mStrings[0] = {"file", "a\"b"};
  event.mIntCount = 1;
  event.mInts[0] = {"rows", -3};
  event.mFloatCount = 1;
  event.mFloats[0] = {"ms", 1.5};
  STraceFormatEvent(mRecorder.get(), event, &CollectText, &mLines);
  ASSERT_EQ(mLines.size(), 1u);
  // Arguments follow the phase: strings, then ints, then floats. String values are escaped, and
  // floats print with six decimals.
  EXPECT_EQ(mLines[0],
            "5 " + Ids() + " \"G\" \"N\" \"X\" \"file\" \"a\\\"b\" \"rows\" -3 \"ms\" 1.500000");
}

TEST(TraceEscapeTest, EscapesControlsQuotesAndNonAscii) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\"b\nc", "a\\\"b\\nc"},
      {"\a\b\t\v\f\r\\", "\\a\\b\\t\\v\\f\\r\\\\"},
      {"caf\xC3\xA9", "caf\\u00E9"},
      {"\xF0\x9F\x98\x80", "\\u1F600"},
      {"ok\xC3(rest", "ok"},    // a broken sequence ends the text
      {"\xED\xA0\x80x", ""},    // an encoded surrogate
      {"\xC0\xAFx", ""},        // an overlong form
      {"tail\xE2\x82", "tail"}, // an unfinished sequence writes nothing
  };
  for (const auto& c : cases)
    EXPECT_EQ(Escaped(c.in), c.out) << c.in;
}

TEST_F(TraceEventsTest, LineThatDoesNotFitIsNotPassedOnButStored) {
  std::string longName(3000, 'n');
  // The 3000-byte name makes the formatted line too long for the sink, yet the event is still
  // stored.
  STraceRecordEvent(mRecorder.get(), "G", longName.c_str(), 'B');
  EXPECT_TRUE(mLines.empty());
  EXPECT_EQ(STraceCollectEvents(*mRecorder).size(), 1u);
}

TEST(TraceShardTest, FullShardsPassEventsOnUntilAllAreFull) {
  RecorderPtr recorder = MakeRecorder(1);
  // With one slot per shard, a store that finds its shard full moves on to another. The 17th store
  // finds all 16 full and fails.
  for (int i = 0; i < 16; ++i)
    EXPECT_TRUE(STraceStoreEvent(recorder.get(), TTraceEvent{}));
  EXPECT_FALSE(STraceStoreEvent(recorder.get(), TTraceEvent{}));
  for (TTraceShard* shard : recorder->mShards)
    EXPECT_EQ(shard->mCount.load(), 1u);
  EXPECT_EQ(STraceCollectEvents(*recorder).size(), 16u);
}

TEST(TraceShardTest, StringValuesAreCopiedOrMarkedOutOfMemory) {
  for (std::uint64_t slots : {1u, 4u}) {
    RecorderPtr recorder = MakeRecorder(slots);
    std::string value(300, 'v'); // needs two slots of argument memory
    TTraceEvent event{};
    event.mStringCount = 1;
    event.mStrings[0] = {"arg", value.c_str()};
    ASSERT_TRUE(STraceStoreEvent(recorder.get(), event));
    // Overwriting the source after the store shows that the stored value is a copy.
    value.assign(300, 'w');
    std::vector<TTraceEvent> events = STraceCollectEvents(*recorder);
    ASSERT_EQ(events.size(), 1u);
    // One slot per shard leaves no room for the two slots the value needs, so the marker is stored
    // in its place.
    EXPECT_EQ(std::string(events[0].mStrings[0].mValue),
              slots == 1 ? "<Out of arg. memory>" : std::string(300, 'v'));
  }
}

TEST(TraceShardTest, ArgumentBlocksHoldTheirSizeAndStayInside) {
  RecorderPtr recorder = MakeRecorder(3);
  TTraceShard* shard = recorder->mShards[0];
  // The huge request is refused without using a slot, as the count of 1 after the next call shows.
  EXPECT_EQ(STraceAllocateArgumentMemory(shard, 0x80000000ull), nullptr);
  EXPECT_NE(STraceAllocateArgumentMemory(shard, 192), nullptr); // one slot
  EXPECT_EQ(shard->mCount.load(), 1u);
  // 192 bytes fit in one slot but 200 need two; together the two blocks fill all three slots.
  EXPECT_NE(STraceAllocateArgumentMemory(shard, 200), nullptr); // two slots
  EXPECT_EQ(shard->mCount.load(), 3u);
  // A full shard refuses even a single byte, and its count stays at 3.
  EXPECT_EQ(STraceAllocateArgumentMemory(shard, 1), nullptr);
  EXPECT_EQ(shard->mCount.load(), 3u);
}

TEST(TraceTicksTest, TicksScaleByTheRatio) {
  TTraceRecorder recorder;
  recorder.mTickNumerator = 3;
  recorder.mTickDenominator = 2;
  // 10 * 3 / 2 = 15.
  EXPECT_EQ(STraceTicksToTime(recorder, 10), 15u);
}

TEST(TraceConcurrencyTest, ThreadsLoseAndTearNothing) {
  constexpr int kThreads = 8;
  constexpr int kEventsPerThread = 2000;
  // 2000 slots per shard; with the 16 shards seen above, there is room for 32,000 events against
  // the 16,000 stored.
  RecorderPtr recorder = MakeRecorder(kThreads * kEventsPerThread / 8);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&recorder, t] {
      for (int i = 0; i < kEventsPerThread; ++i) {
        TTraceEvent event{};
        STraceFillEvent(recorder.get(), event, "Group", "Name", 'B');
        event.mIntCount = 2;
        event.mInts[0] = {"thread", t};
        event.mInts[1] = {"index", i};
        ASSERT_TRUE(STraceStoreEvent(recorder.get(), event));
      }
    });
  for (std::thread& thread : threads)
    thread.join();

  // Each (thread, index) pair is unique, so the set's size equals the event count only if no event
  // was lost or stored twice.
  std::set<std::pair<int, int>> seen;
  std::vector<TTraceEvent> events = STraceCollectEvents(*recorder);
  for (const TTraceEvent& event : events) {
    // Intact group and name strings show that no concurrent write tore an event.
    ASSERT_STREQ(event.mGroup, "Group");
    ASSERT_STREQ(event.mName, "Name");
    seen.emplace(event.mInts[0].mValue, event.mInts[1].mValue);
  }
  EXPECT_EQ(events.size(), std::size_t(kThreads) * kEventsPerThread);
  EXPECT_EQ(seen.size(), events.size());
  // Collected events come out ordered, so no event compares as before the one preceding it.
  for (std::size_t i = 1; i < events.size(); ++i)
    EXPECT_FALSE(STraceCompareEvents(&events[i], &events[i - 1]));
}

} // namespace
