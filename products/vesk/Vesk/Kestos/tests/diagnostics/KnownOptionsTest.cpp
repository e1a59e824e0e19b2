/*
 * Checks which names count as known options and that the bad-option report lists unknown and
 * repeated entries of a loaded options file, in file order, without changing the store.
 */
#include "Kestos/diagnostics/OptionsHelper.h"

#include "diagnostics/OptionsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using logtest::CapturedLines;
using optstest::OptionsTest;

// Matching ignores case. Any name starting with an underscore, including "_" alone, and any
// starting with "log." is known. The rest must match whole, so blanks, missing or extra
// characters, a leading dash, empty text and null all fail.
TEST(KnownOptionsTest, KnownNames) {
  for (const char* name :
       {"_TestFiles", "_", "log.level", "LOG.Categories", "log.", "Log.ToStdout", "Trace",
        "tracelog", "AcceptanceTestsPort", "RmsMeterDefaultFallbackRateDbPerSec", "StackTraces",
        "Pre9.2LatencyBehavior", LOptionsHelper::kLegacyAudioThreadPriority})
    EXPECT_TRUE(LOptionsHelper::IsKnownOption(name)) << name;
  for (const char* name : {"", "Unknown", "xlog.level", " log.level", "log", "logxlevel", "Trace ",
                           "TraceLogs", "-Trace", static_cast<const char*>(nullptr)})
    EXPECT_FALSE(LOptionsHelper::IsKnownOption(name)) << (name ? name : "(null)");
}

// Expected report lines are split around the option name, so each case builds prefix, name and
// ending.
const std::string kUnknown =
    "error: Message Box: The options file [Options.txt] contains an unknown option "
    "\xE2\x80\x98-";
const std::string kUnknownEnd = "\xE2\x80\x99 which will be ignored. (suppressed, no message "
                                "handler set!)";
const std::string kDuplicate =
    "error: Message Box: The options file [Options.txt] contains an option \xE2\x80\x98-";
const std::string kDuplicateEnd =
    "\xE2\x80\x99 more than once. Only the last instance will have any effect. (suppressed, no "
    "message handler set!)";

// Names compare without case: of the three Trace entries all but the last are reported as
// repeated, each under its own spelling, and likewise "_x" before "_X". Each Bogus entry and the
// non-ASCII name are reported as unknown instead, so the first Bogus gets no repeat line.
TEST_F(OptionsTest, ReportNamesUnknownAndRepeatedOptions) {
  mMainFile.Set(Write("main.txt",
                      "-Trace=a -Bogus -trace=b -_x -Bogus=1 -TRACE=c -LogFilesDir=d -_X -\xC3\xA9")
                    .c_str());
  LOptionsHelper::LoadOptions();
  CapturedLines captured;
  LOptionsHelper::ReportBadOptions();
  EXPECT_EQ(captured.Lines(), (std::vector<std::string>{
                                  kDuplicate + "Trace" + kDuplicateEnd,
                                  kUnknown + "Bogus" + kUnknownEnd,
                                  kDuplicate + "trace" + kDuplicateEnd,
                                  kDuplicate + "_x" + kDuplicateEnd,
                                  kUnknown + "Bogus" + kUnknownEnd,
                                  kUnknown + "\xC3\xA9" + kUnknownEnd,
                              }));
  // The report changes nothing.
  EXPECT_EQ(LOptionsHelper::CopyOptions().size(), 9u);
  // Lookup returns the last Bogus entry's value.
  EXPECT_STREQ(LOptionsHelper::OptionValue("bogus"), "1");
}

// Known names, including a log. name and an underscore name, produce no line.
TEST_F(OptionsTest, ReportIsQuietForGoodOptions) {
  mMainFile.Set(Write("main.txt", "-Trace=a -log.level=debug -_Private").c_str());
  LOptionsHelper::LoadOptions();
  CapturedLines captured;
  LOptionsHelper::ReportBadOptions();
  EXPECT_TRUE(captured.Lines().empty());
}

} // namespace
