/*
 * Checks how trace output picks between standard error and the file named by the TraceLog option.
 * Each test loads options through the fixture, writes with the trace calls, then compares captured
 * standard error or the file contents. An opened file gets the header first and is truncated
 * unless the name starts with a plus. Once chosen, the target does not change on later failures or
 * option changes.
 */
#include "Kestos/trace/TraceOutput.h"

#include "diagnostics/OptionsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using optstest::OptionsTest;

// Written at the top of the trace file each time it is opened, before any traced line.
const std::string kHeader = "\n### Debugging started ###\n\n";

class TraceOutputTest : public OptionsTest {
protected:
  // Writes an options file holding one quoted TraceLog setting, points the main options file at it
  // and reloads, so the next trace write sees the new target.
  void LoadWithTraceLog(const std::string& value) {
    mMainFile.Set(Write("options.txt", "'-TraceLog=" + value + "'").c_str());
    LOptionsHelper::LoadOptions();
  }
};

TEST_F(TraceOutputTest, WithoutTraceLogEverythingGoesToStandardError) {
  {
    logtest::CapturedLines quiet; // the missing options file
    LOptionsHelper::LoadOptions();
  }
  ::testing::internal::CaptureStderr();
  STraceWriteLine("line");
  STraceWriteNamedLine("Prefix", "text");
  STracePrintf("%d-%s", 5, "x");
  STraceWrite("partial", false);
  // A null text adds nothing, so the captured output ends with the partial write and no newline.
  STraceWrite(nullptr, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "line\nPrefix: text\n5-x\npartial");
  EXPECT_EQ(STraceStream(), nullptr);
  EXPECT_EQ(STraceFileName(), "");
}

TEST_F(TraceOutputTest, TraceLogStartsTheFileAnew) {
  const std::string file = Write("trace.txt", "old\n");
  LoadWithTraceLog(file);
  ::testing::internal::CaptureStderr();
  STraceWriteLine("one");
  STraceWriteNamedLine("P", "two");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(logtest::readFile(file), kHeader + "one\nP: two\n");
  EXPECT_EQ(STraceFileName(), file);
}

TEST_F(TraceOutputTest, PlusAppendsAfterTheHeader) {
  const std::string file = Write("trace.txt", "old\n");
  LoadWithTraceLog("+" + file);
  STraceWriteLine("new");
  EXPECT_EQ(logtest::readFile(file), "old\n" + kHeader + "new\n");
}

TEST_F(TraceOutputTest, BackslashesSeparate) {
  LoadWithTraceLog(mDir.file("") + "\\bs.txt");
  STraceWriteLine("x");
  EXPECT_EQ(logtest::readFile(mDir.file("bs.txt")), kHeader + "x\n");
}

TEST_F(TraceOutputTest, WritesBeforeLoadingKeepTheAttempt) {
  const std::string file = mDir.file("trace.txt");
  ::testing::internal::CaptureStderr();
  STraceWriteLine("early");
  // Writing before any options are loaded opens no file, but the missed attempt is not final: the
  // later load still sends output to the file.
  EXPECT_EQ(STryOpenTraceFile(), nullptr);
  LoadWithTraceLog(file);
  STraceWriteLine("late");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "early\n");
  EXPECT_EQ(logtest::readFile(file), kHeader + "late\n");
}

TEST_F(TraceOutputTest, UnopenableFileFallsBackForGood) {
  LoadWithTraceLog(mDir.file("no/such/folder/trace.txt"));
  ::testing::internal::CaptureStderr();
  STraceWriteLine("a");
  // Creating the folder afterwards does not help, because the failed open is not retried.
  Write("no/such/folder/x", "");
  STraceWriteLine("b");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "a\nb\n");
  EXPECT_EQ(logtest::readFile(mDir.file("no/such/folder/trace.txt")), "");
}

TEST_F(TraceOutputTest, LongFormattedLinesAreWrittenWhole) {
  const std::string file = mDir.file("trace.txt");
  LoadWithTraceLog(file);
  // Lengths just at, just under and far past 2000 characters; each STracePrintf call ends its text
  // with one newline.
  const std::string exact(2000, 'x'), shorter(1999, 's'), longer(70000, 'y');
  STracePrintf("%s", exact.c_str());
  STracePrintf("%s", shorter.c_str());
  STracePrintf("%s%s", longer.c_str(), "!");
  EXPECT_EQ(logtest::readFile(file), kHeader + exact + "\n" + shorter + "\n" + longer + "!\n");
}

TEST_F(TraceOutputTest, FileNameIsReadOnce) {
  LoadWithTraceLog("first.txt");
  // Fixes the file name now, so the later option change must not alter what STraceFileName
  // reports.
  SInitTraceFileName();
  LOptionsHelper::SetOption({"TraceLog", "second.txt"});
  EXPECT_EQ(STraceFileName(), "first.txt");
}

} // namespace
