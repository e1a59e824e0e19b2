/*
 * Tests ALog, a text log file with CR LF line ends, and the profile log driven by options and
 * AProfile::TLogger scopes. The checks cover the ".txt" naming, the opening banner, appending or
 * restarting by size, held lines, which threads reach the file, lines queued while the file cannot
 * be written, and Printf's length limit. CrLfLines and AfterBanner turn a log file into its lines
 * after a checked banner, and Load resets the options and reads new ones before each profile-log
 * step.
 */
#include "Kestos/diagnostics/ALog.h"

#include "Kestos/diagnostics/AProfile.h"
#include "Kestos/threads/ThreadContext.h"
#include "Kestos/time/TPerformanceMeter.h"
#include "Kestos/trace/TraceEvents.h"
#include "diagnostics/OptionsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;

// The rule line above and below the banner's opening line.
const std::string kRule = "#######################################";

// "a\r\nb\r\n" gives {"a", "b"}; with "a\r\nb" the trailing "b" is dropped and recorded as a
// failure.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  EXPECT_EQ(at, text.size()) << "text after the last CR LF";
  return lines;
}

class ALogTest : public optstest::OptionsTest {
protected:
  std::string Read(const std::string& name) { return logtest::readFile(mDir.file(name)); }
  std::vector<std::string> Lines(const std::string& name) { return CrLfLines(Read(name)); }
  // The banner lines, checked, are dropped.
  std::vector<std::string> AfterBanner(const std::string& name, bool appended) {
    // An appended log starts with one blank line before the rule, so the banner begins one line
    // later.
    std::vector<std::string> lines = Lines(name);
    const std::size_t skip = appended ? 1 : 0;
    EXPECT_GE(lines.size(), skip + 4);
    // Too few lines return an empty vector instead of reading past the end.
    if (lines.size() < skip + 4)
      return {};
    if (appended) {
      EXPECT_EQ(lines[0], "");
    }
    EXPECT_EQ(lines[skip], kRule);
    // The opening line carries the local time in the ctime layout, with a space-padded day.
    EXPECT_TRUE(std::regex_match(lines[skip + 1],
                                 std::regex("# Opening Log: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d "
                                            "\\d{2}:\\d{2}:\\d{2} \\d{4}")))
        << lines[skip + 1];
    EXPECT_EQ(lines[skip + 2], kRule);
    EXPECT_EQ(lines[skip + 3], "");
    // Returns what follows the rule, opening line, rule and blank line.
    return {lines.begin() + static_cast<long>(skip + 4), lines.end()};
  }
  void Load(const std::string& options) {
    Reset();
    mMainFile.Set(Write("Options.txt", options).c_str());
    LOptionsHelper::LoadOptions();
  }

  // Marks the test thread as the main thread, so its writes reach the file instead of the trace
  // output.
  TThreadContextScope mMainThread{kMainThreadContext};
};

// A name without extension gets ".txt"; an empty category writes the text alone, any other gives
// "category: text", and a TString is written as UTF-8, so é becomes C3 A9.
TEST_F(ALogTest, NewLogGetsTheTextExtensionAndTheBanner) {
  TRefPtr<ALog> log(new ALog(mDir.file("Plain")));
  EXPECT_EQ(log->GetPath().string(), mDir.file("Plain.txt"));
  log->WriteLine("", "alone");
  log->WriteLine("Init", "done");
  log->WriteText("text");
  log->WriteTString(TString(u"caf\u00e9"));
  log->Printf("P", "%d-%s", 7, "x");
  EXPECT_EQ(AfterBanner("Plain.txt", false),
            (std::vector<std::string>{"alone", "Init: done", "text", "caf\xC3\xA9", "P: 7-x"}));

  // A name with a text extension keeps it.
  TRefPtr<ALog> other(new ALog(mDir.file("Other.TXT")));
  EXPECT_EQ(other->GetPath().string(), mDir.file("Other.TXT"));
}

// One byte under kRestartSize the old text stays and the new banner follows a blank line; at
// exactly 0x100000 bytes the file is rewritten from the start.
TEST_F(ALogTest, OneMebibyteRestartsTheLog) {
  for (const std::size_t size : {std::size_t{0xFFFFF}, std::size_t{0x100000}}) {
    SCOPED_TRACE(size);
    const std::string old(size, 'o');
    Write("Sized.txt", old);
    TRefPtr<ALog> log(new ALog(mDir.file("Sized.txt")));
    log->WriteLine("", "new");
    const bool appended = size < ALog::kRestartSize;
    const std::string text = Read("Sized.txt");
    ASSERT_EQ(text.compare(0, old.size(), old) == 0, appended);
    // The new part is copied to a file of its own so AfterBanner can check it alone.
    Write("Tail.txt", appended ? text.substr(old.size()) : text);
    EXPECT_EQ(AfterBanner("Tail.txt", appended), std::vector<std::string>{"new"});
  }
}

// Lines written while ChangeIndent(false) is in force are held; ChangeIndent(true) does not flush
// them, but the next write puts all four out in order.
TEST_F(ALogTest, HeldLinesWaitForTheNextWriteAfterRelease) {
  TRefPtr<ALog> log(new ALog(mDir.file("Held.txt")));
  log->ChangeIndent(false);
  for (const char* text : {"1", "2", "3"})
    log->WriteLine("", text);
  log->ChangeIndent(true);
  EXPECT_EQ(AfterBanner("Held.txt", false), std::vector<std::string>{});
  EXPECT_EQ(log->GetPendingCount(), 3u);
  log->WriteLine("", "4");
  EXPECT_EQ(AfterBanner("Held.txt", false), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(log->GetPendingCount(), 0u);
}

// A thread without a context writes "category: text" to standard error, leaving the file and the
// queue untouched; a main-like thread writes to the file.
TEST_F(ALogTest, UnmarkedThreadsWriteToTheTraceOutput) {
  TRefPtr<ALog> log(new ALog(mDir.file("Threads.txt")));
  const std::string before = Read("Threads.txt");
  testing::internal::CaptureStderr();
  std::thread([&] { log->WriteLine("Worker", "hello"); }).join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Worker: hello\n");
  EXPECT_EQ(Read("Threads.txt"), before);
  EXPECT_EQ(log->GetPendingCount(), 0u);

  std::thread([&] {
    TThreadContextScope mainLike(kMainLikeThreadContext);
    log->WriteLine("", "main-like");
  }).join();
  EXPECT_EQ(AfterBanner("Threads.txt", false), std::vector<std::string>{"main-like"});
}

// While the folder is missing the writes stay queued, four banner lines plus one, and the first
// write after it exists puts them all out.
TEST_F(ALogTest, LinesStayQueuedWhileTheFileCannotBeWritten) {
  TRefPtr<ALog> log(new ALog(mDir.file("missing/Queued.txt")));
  log->WriteLine("", "kept");
  EXPECT_EQ(log->GetPendingCount(), 5u); // the banner and the line
  std::filesystem::create_directory(mDir.file("missing"));
  log->WriteLine("", "then");
  EXPECT_EQ(AfterBanner("missing/Queued.txt", false), (std::vector<std::string>{"kept", "then"}));
}

// 2500 characters come out as 1999.
TEST_F(ALogTest, PrintfCutsLongTexts) {
  TRefPtr<ALog> log(new ALog(mDir.file("Long.txt")));
  const std::string text(2500, 'x');
  log->Printf("", "%s", text.c_str());
  EXPECT_EQ(AfterBanner("Long.txt", false), std::vector<std::string>{std::string(1999, 'x')});
}

class ProfileLogTest : public ALogTest {
protected:
  // Clears the global profile log and flag so later tests start unprofiled.
  ~ProfileLogTest() override {
    SSetProfileLog(nullptr);
    SSetProfiling(false);
  }
};

// Without LogFilesDir the preferences folder is used; with it, that folder.
TEST_F(ProfileLogTest, LogFilesDirChoosesTheFolder) {
  Load("");
  EXPECT_EQ(ALog::ProfileLogPath("/prefs").string(), "/prefs/Profilings.txt");
  Load("-LogFilesDir=" + mDir.file("logs"));
  EXPECT_EQ(ALog::ProfileLogPath("/prefs").string(), mDir.file("logs/Profilings.txt"));
}

// No folder means an empty path and no log while profiling is on; a logger must then write
// nowhere. An empty LogFilesDir also gives no path, even with a preferences folder.
TEST_F(ProfileLogTest, WithoutAFolderThereIsNoProfileLog) {
  Load("-EnableProfileLog");
  EXPECT_TRUE(ALog::ProfileLogPath("").empty());
  SInitProfileLogIfEnabled(fs::path());
  EXPECT_TRUE(SIsProfiling());
  EXPECT_EQ(SGetProfileLog(), nullptr);
  { AProfile::TLogger logger("Nowhere"); }
  Load("-EnableProfileLog -LogFilesDir=");
  EXPECT_TRUE(ALog::ProfileLogPath("/prefs").empty());
}

// Without "-EnableProfileLog" no profiling and no log, even with a folder given.
TEST_F(ProfileLogTest, EnabledOnlyByTheOption) {
  Load("");
  SInitProfileLogIfEnabled(mDir.file(""));
  EXPECT_FALSE(SIsProfiling());
  EXPECT_EQ(SGetProfileLog(), nullptr);

  Load("-EnableProfileLog");
  SInitProfileLogIfEnabled(fs::path(mDir.file("")));
  EXPECT_TRUE(SIsProfiling());
  ASSERT_NE(SGetProfileLog(), nullptr);
  EXPECT_EQ(SGetProfileLog()->GetPath().string(), mDir.file("Profilings.txt"));
}

// Three open scopes give an indent of 6, two per scope. Nothing is written until the outermost
// ends; then the inner line comes first, indented by two spaces, and the unnamed scope writes no
// line.
TEST_F(ProfileLogTest, NestedScopesWriteWhenTheOutermostEnds) {
  Load("-EnableProfileLog");
  SInitProfileLogIfEnabled(fs::path(mDir.file("")));
  {
    AProfile::TLogger outer("Outer");
    {
      AProfile::TLogger inner("Inner");
      AProfile::TLogger unnamed("");
      EXPECT_EQ(SGetProfileIndent(), 6);
    }
    EXPECT_EQ(AfterBanner("Profilings.txt", false), std::vector<std::string>{});
  }
  EXPECT_EQ(SGetProfileIndent(), 0);
  const std::vector<std::string> lines = AfterBanner("Profilings.txt", false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("  <<< Inner: \\d+ us"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("<<< Outer: \\d+ us"))) << lines[1];
}

TEST_F(ProfileLogTest, EveryScopeEndIsATraceEvent) {
  // A recorder for eight events, made active and set as this thread's trace context.
  TTraceRecorder* recorder = STraceCreateRecorder(8);
  recorder->mActive = 1;
  TTraceContext context;
  context.mRecorder = recorder;
  SSetTraceContext(&context);
  Load("-EnableProfileLog");
  SInitProfileLogIfEnabled(fs::path(mDir.file("")));
  { AProfile::TLogger unnamed(""); }
  SSetProfiling(false);
  { AProfile::TLogger quiet("Quiet"); }
  // The events are collected before the context is cleared and the recorder destroyed.
  const std::vector<TTraceEvent> events = STraceCollectEvents(*recorder);
  SSetTraceContext(nullptr);
  STraceDestroyRecorder(recorder);
  // Both scopes, the unnamed one and the one ending after profiling was switched off, give an end
  // event with the same group and name.
  ASSERT_EQ(events.size(), 2u);
  for (const TTraceEvent& event : events) {
    EXPECT_STREQ(event.mGroup, "AProfile::TLogger");
    EXPECT_STREQ(event.mName, "Work");
    EXPECT_EQ(event.mPhase, static_cast<std::uint32_t>('E'));
  }
  // The unnamed scope wrote no line.
  EXPECT_EQ(AfterBanner("Profilings.txt", false), std::vector<std::string>{});
}

// Without the option a logger changes no indent and no file is created.
TEST_F(ProfileLogTest, WithoutProfilingLoggersWriteNothing) {
  Load("");
  SInitProfileLogIfEnabled(fs::path(mDir.file("")));
  { AProfile::TLogger logger("Quiet"); }
  EXPECT_EQ(SGetProfileIndent(), 0);
  EXPECT_FALSE(std::filesystem::exists(mDir.file("Profilings.txt")));
}

} // namespace
