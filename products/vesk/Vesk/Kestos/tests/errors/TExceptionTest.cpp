/*
 * Tests TException. Building one formats its localized text with up to two parameters and logs it
 * at once as a single line, governed by a process-wide report mode and a repeat table keyed by
 * class and text id. SExceptionExists follows live exception objects, TExceptionReportSuppressor
 * turns reports off for a scope, and reports are off while a report is being written. The fixture
 * clears the shared table under its lock and restores kReportAll afterwards.
 */
#include "Kestos/errors/TException.h"

#include "Kestos/errors/ExceptionReport.h"
#include "errors/ExceptionReportState.h"
#include "errors/ExceptionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// $1 and $2 take the first and second constructor parameters.
const TLocalizedText gCantOpen("TExcTestFile", "sErrorCantOpen", u"Cannot open $1 ($2)");
const TLocalizedText gTwoLines("TExcTestFile", "sErrorTwoLines", u"First $1\nsecond");
const TLocalizedText gRepeated("TExcTestFile", "sErrorRepeated", u"Again");

std::string Utf8(const TString& text) {
  return text.ToUtf8String();
}

class TExceptionTest : public ::testing::Test {
protected:
  // The repeat table is process-wide: counts of an earlier run (a repeated
  // test, another test with the same text) would carry over.
  TExceptionTest() {
    // The table is shared with other threads, so it is cleared under the state's own lock.
    const std::lock_guard<std::recursive_mutex> guard(NExceptionReport::SState().mLock);
    NExceptionReport::SState().mRepeatCounts.clear();
  }
  // Several tests change the mode, and it is process-wide.
  ~TExceptionTest() override { NExceptionReport::SSetReportModeForTesting(kReportAll); }

  exctest::ChannelLines mLines;
};

TEST_F(TExceptionTest, BuildingOneLogsItsMessage) {
  struct Case {
    const TLocalizedText* text;
    const char* p1;
    const char* p2;
    const char* message;
    const char* id;
  } cases[] = {
      {&gCantOpen, "a.txt", "denied", "Cannot open a.txt (denied)", "sErrorCantOpen"},
      {&gCantOpen, "a.txt", "", "Cannot open a.txt ()", "sErrorCantOpen"},
      {&gTwoLines, "x", "", "First x\nsecond", "sErrorTwoLines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Construction alone writes the log line checked below.
    const TException exception(*c.text, TString(c.p1), TString(c.p2));
    EXPECT_EQ(Utf8(exception.GetText()), c.message);
    EXPECT_EQ(exception.GetMessageUtf8(), c.message);
    EXPECT_EQ(Utf8(exception.GetTextId()), c.id);
    EXPECT_FALSE(exception.IsSilent());
    // One line, line feeds turned into blanks.
    std::string logged = c.message;
    // For example, "First x\nsecond" is logged as "First x second".
    std::replace(logged.begin(), logged.end(), '\n', ' ');
    EXPECT_EQ(mLines.Take(),
              std::vector<std::string>{"uncond-default: info: Exception: " + logged});
  }
}

TEST_F(TExceptionTest, OnTheFlyAndSilentExceptions) {
  const TException onTheFly(TLocalizedText("Plain text"));
  EXPECT_EQ(Utf8(onTheFly.GetTextId()), "OnTheFlyText");
  EXPECT_EQ(mLines.Take(), std::vector<std::string>{"uncond-default: info: Exception: Plain text"});

  // A default-built exception is silent, has empty text and id, and logs nothing; copies of it
  // stay silent.
  const TException silent;
  EXPECT_TRUE(silent.IsSilent());
  EXPECT_EQ(Utf8(silent.GetText()), "");
  EXPECT_EQ(Utf8(silent.GetTextId()), "");
  const TException copy(silent);
  EXPECT_TRUE(copy.IsSilent());
  EXPECT_TRUE(mLines.Take().empty());
}

TEST_F(TExceptionTest, EveryExceptionCountsUntilDestroyed) {
  EXPECT_FALSE(SExceptionExists());
  {
    const TException first(gCantOpen);
    const TException copy(first);
    // Without parameters both placeholders become empty, giving "Cannot open  ()".
    EXPECT_EQ(Utf8(copy.GetText()), "Cannot open  ()");
    EXPECT_TRUE(SExceptionExists());
  }
  EXPECT_FALSE(SExceptionExists());
  // Objects on the heap and copies count just like the original.
  std::unique_ptr<TBaseException> onHeap(new TException());
  EXPECT_TRUE(SExceptionExists());
  onHeap.reset();
  EXPECT_FALSE(SExceptionExists());
  try {
    throw TException(gRepeated);
  } catch (const TException& caught) {
    // The thrown object still exists while its handler runs.
    EXPECT_TRUE(SExceptionExists());
    EXPECT_EQ(caught.GetMessageUtf8(), "Again");
  }
  EXPECT_FALSE(SExceptionExists());
}

TEST_F(TExceptionTest, FilteredModeKeysByClassAndId) {
  NExceptionReport::SSetReportModeForTesting(kReportFiltered);
  // Each key counts on its own: the registered text uses "TExcTestFile::sErrorRepeated" and the
  // on-the-fly text "::OnTheFlyText", with an empty class. 100 rounds give 99 plain lines per key,
  // then a summary and a notice each: 2 * 99 + 4.
  for (int i = 0; i < 100; ++i) {
    TException registered(gRepeated);
    TException onTheFly(TLocalizedText("Loose"));
  }
  const std::vector<std::string> lines = mLines.Take();
  ASSERT_EQ(lines.size(), 2u * 99 + 4);
  EXPECT_EQ(lines[0], "uncond-default: info: Exception: Again");
  EXPECT_EQ(lines[1], "uncond-default: info: Exception: Loose");
  const std::vector<std::string> tail(lines.end() - 4, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "uncond-default: info: Exception: (Logged 100 times) Again",
                      "uncond-default: info: Exception: Message \"TExcTestFile::sErrorRepeated\" "
                      "will be filtered from now on",
                      "uncond-default: info: Exception: (Logged 100 times) Loose",
                      "uncond-default: info: Exception: Message \"::OnTheFlyText\" will be "
                      "filtered from now on"}));
  // Filtering leaves the mode as it was set.
  EXPECT_EQ(TException::GetReportMode(), kReportFiltered);
}

TEST_F(TExceptionTest, SuppressorSilencesAScopeAndOnlyItsLastOwnerRestores) {
  {
    // The outer suppressor switches reports off; the inner one's destruction does not switch them
    // back on, and only the outer one restores kReportAll.
    const TExceptionReportSuppressor outer;
    EXPECT_EQ(TException::GetReportMode(), kReportNothing);
    {
      const TExceptionReportSuppressor inner;
      TException quiet(gRepeated);
    }
    EXPECT_EQ(TException::GetReportMode(), kReportNothing);
  }
  EXPECT_EQ(TException::GetReportMode(), kReportAll);
  EXPECT_TRUE(mLines.Take().empty());

  std::optional<TExceptionReportSuppressor> first;
  first.emplace();
  // Moving transfers the duty to restore: resetting the moved-from object leaves reports off until
  // the new owner goes away.
  std::optional<TExceptionReportSuppressor> second(std::move(first));
  first.reset();
  EXPECT_EQ(TException::GetReportMode(), kReportNothing);
  second.reset();
  EXPECT_EQ(TException::GetReportMode(), kReportAll);
}

TEST_F(TExceptionTest, LogAndLogFilteredWriteAgainWithReportsOff) {
  TException exception(gTwoLines, TString("y"));
  mLines.Take();
  // After the construction line has been taken, Log and LogFiltered each write the message again;
  // the filter key is new, so LogFiltered writes on its first use.
  exception.Log();
  exception.LogFiltered(TString("TExcTestFile::LogFilteredKey"));
  EXPECT_EQ(mLines.Take(),
            (std::vector<std::string>{"uncond-default: info: Exception: First y second",
                                      "uncond-default: info: Exception: First y second"}));
  EXPECT_EQ(TException::GetReportMode(), kReportAll);
}

// While a report writes, an exception built by the writer (here: the
// receiver of the line) must see reports off.
class ModeRecorder : public quorvan::logging::ILogLines {
public:
  // Records the mode at the moment each line reaches the receiver.
  void AddLine(std::string_view) override { mModes.push_back(TException::GetReportMode()); }
  std::vector<std::uint32_t> mModes;
};

TEST_F(TExceptionTest, ReportsAreOffWhileAReportWrites) {
  using namespace quorvan::logging;
  auto recorder = std::make_shared<ModeRecorder>();
  configure({{kReceiver, std::shared_ptr<ILogLines>(recorder)}, {kPattern, std::string("%v")}});
  // A temporary whose construction writes one line; Log on the next temporary writes a second line
  // after its own construction line.
  TException(gRepeated, kEmptyString, kEmptyString);
  TException(gRepeated).Log();
  NExceptionReport::SSetReportModeForTesting(kReportFiltered);
  TException(TLocalizedText("TExcTestModes", "sErrorFresh", TString("x")));
  // Four lines in all, each seeing mode 0 during the write; afterwards the filtered mode is back.
  EXPECT_EQ(recorder->mModes, (std::vector<std::uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(TException::GetReportMode(), kReportFiltered);
}

// The repeat table and the report mode are shared by every thread: counts
// must not get lost and the mode must come back whole.
TEST_F(TExceptionTest, ThreadsShareTheRepeatFilter) {
  constexpr int kThreads = 8;
  // 8 * 250 = 2000 exceptions with one key.
  constexpr int kPerThread = 250;
  NExceptionReport::SSetReportModeForTesting(kReportFiltered);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      // Texts of one thread only: string counts are not atomic.
      const TLocalizedText text("TExcTestThreads", "sErrorRace", TString("Race"));
      for (int i = 0; i < kPerThread; ++i)
        TException exception(text);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  const std::vector<std::string> lines = mLines.Take();
  // 99 messages, a summary per 100 up to 2000 and the filter notice.
  ASSERT_EQ(lines.size(), 99u + 20 + 1);
  EXPECT_EQ(lines.back(), "uncond-default: info: Exception: (Logged 2000 times) Race");
  EXPECT_EQ(TException::GetReportMode(), kReportFiltered);
}

} // namespace
