/*
 * Checks the options store: where its text comes from, how it is split into named entries, and how
 * entries are looked up and read. It also covers how the store is edited and how trace and
 * memory-leak options are taken from it. Tests point the main and additional file variables at
 * written files and call LoadOptions, which fills the store once, then query it. Log lines are
 * caught with CapturedLines, and Reset clears the store between cases.
 */
#include "Kestos/diagnostics/OptionsHelper.h"

#include "Kestos/trace/TraceChannels.h"
#include "diagnostics/OptionsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using logtest::CapturedLines;
using optstest::OptionsTest;

// Renders each entry as name=raw value; an entry made with a null value shows as "c=".
std::vector<std::string> Names(const LOptionsHelper::TOptionSet& set) {
  std::vector<std::string> names;
  for (const LOptionsHelper::TOption& o : set)
    names.push_back(o.mName + "=" + o.mRawValue);
  return names;
}

// True only when a record exists for the channel and it is enabled.
bool IsEnabled(const char* channel) {
  const TTraceChannel* record = STraceChannelAt(SFindOrAddTraceChannel(channel));
  return record && record->mEnabled;
}

// Parsing into a set by hand doesn't mark the store loaded, and every lookup answers as if empty;
// a switch still counts as loaded after Load, but not present.
TEST_F(OptionsTest, BeforeLoadingNothingIsFound) {
  LOptionsHelper::OptionSets().emplace_back();
  LOptionsHelper::ParseOptions("-EnableProfileLog=true");
  EXPECT_FALSE(LOptionsHelper::IsLoaded());
  EXPECT_EQ(LOptionsHelper::FindLoadedOption("EnableProfileLog"), nullptr);
  EXPECT_STREQ(LOptionsHelper::OptionValue("EnableProfileLog"), "");
  EXPECT_FALSE(
      LOptionsHelper::BoolValue(LOptionsHelper::FindLoadedOption("EnableProfileLog"), false));
  TOptionSwitch optionSwitch("EnableProfileLog");
  optionSwitch.Load();
  EXPECT_TRUE(optionSwitch.IsLoaded());
  EXPECT_FALSE(optionSwitch.IsPresent());
}

// With neither file variable set, the default file in the fixture folder is tried. Its absence
// gives one error line, yet the store counts as loaded and empty, and lookups return defaults.
TEST_F(OptionsTest, MissingDefaultFileGivesOneErrorLine) {
  CapturedLines captured;
  LOptionsHelper::LoadOptions();
  const std::string expectedPath = mDir.file(DefaultFileName());
  EXPECT_EQ(LOptionsHelper::OptionsFilePath().string(), expectedPath);
  ASSERT_EQ(captured.Lines().size(), 1u);
  // rfind with position 0 tests that the line starts with the text.
  EXPECT_EQ(captured.Lines()[0].rfind(
                "error: LOptionsHelper::FillOptionBuffer failed: "
                "Failed opening/closing file: " +
                    expectedPath + ": " +
                    std::make_error_code(std::errc::no_such_file_or_directory).message(),
                0),
            0u)
      << captured.Lines()[0];
  EXPECT_TRUE(LOptionsHelper::IsLoaded());
  EXPECT_TRUE(LOptionsHelper::CopyOptions().empty());
  EXPECT_EQ(LOptionsHelper::FindLoadedOption("Trace"), nullptr);
  EXPECT_TRUE(LOptionsHelper::BoolValue(LOptionsHelper::FindLoadedOption("x"), true));
  EXPECT_STREQ(LOptionsHelper::OptionValue("x"), "");
  EXPECT_STREQ(LOptionsHelper::MemoryLeaksFile(), "");
}

TEST_F(OptionsTest, DefaultFileIsRead) {
  Write(DefaultFileName(), "-LogFilesDir=/tmp/logs\n");
  LOptionsHelper::LoadOptions();
  // Lookup ignores case, and OptionText keeps the file's text as read, line feed included.
  EXPECT_STREQ(LOptionsHelper::OptionValue("logfilesdir"), "/tmp/logs");
  EXPECT_STREQ(LOptionsHelper::OptionText(), "-LogFilesDir=/tmp/logs\n");
}

TEST_F(OptionsTest, NamedFileReplacesTheDefaultOne) {
  Write(DefaultFileName(), "-Default");
  mMainFile.Set(Write("main.txt", "-Main=1").c_str());
  LOptionsHelper::LoadOptions();
  EXPECT_EQ(Names(LOptionsHelper::CopyOptions()), std::vector<std::string>{"Main=1"});
}

// A set but empty variable is taken as the file name: opening "" fails, and the default file is
// not read.
TEST_F(OptionsTest, EmptyNamedFileFailsWithoutReadingTheDefault) {
  Write(DefaultFileName(), "-Default");
  mMainFile.Set("");
  CapturedLines captured;
  LOptionsHelper::LoadOptions();
  EXPECT_TRUE(LOptionsHelper::CopyOptions().empty());
  ASSERT_EQ(captured.Lines().size(), 1u);
  EXPECT_EQ(captured.Lines()[0].rfind("error: LOptionsHelper::FillOptionBuffer failed: "
                                      "Failed opening/closing file: : ",
                                      0),
            0u)
      << captured.Lines()[0];
}

// Text after # is not an entry. The two files form one text, so both A entries stay and lookup
// answers with the later one.
TEST_F(OptionsTest, AdditionalFileIsAppendedBehindALineFeed) {
  mMainFile.Set(Write("main.txt", "-A=main -B=1 #comment").c_str());
  mAdditionalFile.Set(Write("extra.txt", "-a=extra -C").c_str());
  LOptionsHelper::LoadOptions();
  EXPECT_STREQ(LOptionsHelper::OptionText(), "-A=main -B=1 #comment\n-a=extra -C");
  // One text: both definitions stay, the later one wins.
  EXPECT_EQ(Names(LOptionsHelper::CopyOptions()),
            (std::vector<std::string>{"A=main", "B=1", "a=extra", "C="}));
  EXPECT_STREQ(LOptionsHelper::OptionValue("A"), "extra");
}

// Only the mark at the very start of the combined text is skipped. The one starting the additional
// file sticks to "-B=2", which then isn't read as an entry, while -C=3 still is.
TEST_F(OptionsTest, ByteOrderMarksCountOnlyAtTheVeryStart) {
  mMainFile.Set(Write("main.txt", "\xEF\xBB\xBF-A=1").c_str());
  mAdditionalFile.Set(Write("extra.txt", "\xEF\xBB\xBF-B=2 -C=3").c_str());
  LOptionsHelper::LoadOptions();
  EXPECT_EQ(Names(LOptionsHelper::CopyOptions()), (std::vector<std::string>{"A=1", "C=3"}));
}

// The failed additional file gives one error line and leaves the main file's options.
TEST_F(OptionsTest, MissingAdditionalFileKeepsTheMainOptions) {
  mMainFile.Set(Write("main.txt", "-A=1").c_str());
  mAdditionalFile.Set(mDir.file("missing.txt").c_str());
  CapturedLines captured;
  LOptionsHelper::LoadOptions();
  EXPECT_STREQ(LOptionsHelper::OptionValue("A"), "1");
  EXPECT_EQ(captured.Lines().size(), 1u);
}

// The second call does nothing: the value stays 1 and only one set exists.
TEST_F(OptionsTest, LoadsOnlyOnce) {
  mMainFile.Set(Write("main.txt", "-A=1").c_str());
  LOptionsHelper::LoadOptions();
  mMainFile.Set(Write("other.txt", "-A=2").c_str());
  LOptionsHelper::LoadOptions();
  EXPECT_STREQ(LOptionsHelper::OptionValue("A"), "1");
  EXPECT_EQ(LOptionsHelper::OptionSets().size(), 1u);
}

// ValueAt counts comma-separated values from 1, so 0, negatives and indexes past the end give an
// empty text; "x,,z" gives x, empty, z. The name ends at the first equals sign, so Raw's raw value
// is a=b,c and OptionValue returns its first value, a=b.
TEST_F(OptionsTest, LookUps) {
  mMainFile.Set(Write("main.txt", "-List=x,,z -Empty= -Bare -Raw=a=b,c").c_str());
  LOptionsHelper::LoadOptions();
  const LOptionsHelper::TOption* list = LOptionsHelper::FindLoadedOption("LIST");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(LOptionsHelper::OptionName(list), "List");
  EXPECT_STREQ(LOptionsHelper::RawValue(list), "x,,z");
  EXPECT_STREQ(LOptionsHelper::ValueAt(list, 0), "");
  EXPECT_STREQ(LOptionsHelper::ValueAt(list, 1), "x");
  EXPECT_STREQ(LOptionsHelper::ValueAt(list, 2), "");
  EXPECT_STREQ(LOptionsHelper::ValueAt(list, 3), "z");
  EXPECT_STREQ(LOptionsHelper::ValueAt(list, 4), "");
  EXPECT_STREQ(LOptionsHelper::ValueAt(list, -1), "");
  EXPECT_STREQ(LOptionsHelper::RawValue(LOptionsHelper::FindLoadedOption("raw")), "a=b,c");
  EXPECT_STREQ(LOptionsHelper::OptionValue("Raw"), "a=b");
  // No trimming: a name with a blank or a partial name is another name.
  EXPECT_EQ(LOptionsHelper::FindLoadedOption("Lis"), nullptr);
  EXPECT_EQ(LOptionsHelper::FindLoadedOption("List "), nullptr);
  EXPECT_EQ(LOptionsHelper::FindLoadedOption(nullptr), nullptr);
  // Missing options and entries answer with empty texts.
  EXPECT_STREQ(LOptionsHelper::RawValue(nullptr), "");
  EXPECT_STREQ(LOptionsHelper::OptionName(nullptr), "");

  // Presence ignores the value: "-Empty=" matches "empty" and "-Bare" has none.
  TOptionSwitch empty("empty"), bare("Bare"), missing("Missing");
  for (TOptionSwitch* s : {&empty, &bare, &missing})
    s->Load();
  EXPECT_TRUE(empty.IsPresent());
  EXPECT_TRUE(bare.IsPresent());
  EXPECT_FALSE(missing.IsPresent());
}

// Only the first comma-separated value counts, and true or false in any case decide. Anything
// else, such as an empty value or a bare or missing option, gives the default. In "-B=true " the
// trailing blank just ends the entry.
TEST_F(OptionsTest, BoolValueReadsTheFirstValue) {
  struct Case {
    const char* text;
    bool withTrueDefault;
    bool withFalseDefault;
  };
  const Case cases[] = {
      {"-B=true", true, true},    {"-B=TRUE", true, true},
      {"-B=False", false, false}, {"-B=false,true", false, false},
      {"-B=,true", true, false},  {"-B=", true, false},
      {"-B", true, false},        {"-B=yes", true, false},
      {"-B=1", true, false},      {"-B=true ", true, true},
      {"", true, false},
  };
  for (const Case& c : cases) {
    // Options load only once, so each case clears the store first.
    Reset();
    mMainFile.Set(Write("main.txt", c.text).c_str());
    LOptionsHelper::LoadOptions();
    const LOptionsHelper::TOption* option = LOptionsHelper::FindLoadedOption("b");
    EXPECT_EQ(LOptionsHelper::BoolValue(option, true), c.withTrueDefault) << c.text;
    EXPECT_EQ(LOptionsHelper::BoolValue(option, false), c.withFalseDefault) << c.text;
  }
}

// Without a store there is nothing to change. Once loaded, every entry matching the name without
// case is removed and the new one is added at the end.
TEST_F(OptionsTest, SetOptionReplacesEveryEntryOfTheName) {
  LOptionsHelper::SetOption({"SetAssertMode", "LogAndAbort"}); // no store yet
  EXPECT_TRUE(LOptionsHelper::OptionSets().empty());

  mMainFile.Set(Write("main.txt", "-setassertmode=None -X -SETASSERTMODE=LogOnly -Y").c_str());
  LOptionsHelper::LoadOptions();
  LOptionsHelper::SetOption({"SetAssertMode", "LogAndAbort"});
  EXPECT_EQ(Names(LOptionsHelper::CopyOptions()),
            (std::vector<std::string>{"X=", "Y=", "SetAssertMode=LogAndAbort"}));
  // An entry of the store itself may be given.
  LOptionsHelper::SetOption(*LOptionsHelper::FindLoadedOption("x"));
  // Passing the store's own X entry still works: it is removed and appended again, so X moves to
  // the end.
  EXPECT_EQ(Names(LOptionsHelper::CopyOptions()),
            (std::vector<std::string>{"Y=", "SetAssertMode=LogAndAbort", "X="}));
}

// RemoveOption drops every case-insensitive match, and AddOption removes matches of the new name
// and appends it. MergeOptions drops entries of the set whose name matches an incoming one and
// appends all incoming entries in order, keeping both C=5 and c=7. It leaves the set equal to the
// result.
TEST_F(OptionsTest, SetEditing) {
  LOptionsHelper::TOptionSet set{{"a", "1"}, {"B", "2"}, {"A", "3"}, {"c", nullptr}};
  LOptionsHelper::RemoveOption("A", set);
  EXPECT_EQ(Names(set), (std::vector<std::string>{"B=2", "c="}));
  EXPECT_EQ(Names(LOptionsHelper::AddOption({"b", "4"}, set)),
            (std::vector<std::string>{"c=", "b=4"}));
  const LOptionsHelper::TOptionSet merged =
      LOptionsHelper::MergeOptions({{"C", "5"}, {"d", "6"}, {"c", "7"}}, set);
  EXPECT_EQ(Names(merged), (std::vector<std::string>{"b=4", "C=5", "d=6", "c=7"}));
  EXPECT_EQ(Names(set), Names(merged));
}

// Only the last Trace entry counts. Its names get the Trace:: prefix and stop at the first empty
// value, so optsE is skipped, while DebugKeys names are enabled as given.
TEST_F(OptionsTest, TraceOptionsEnableChannels) {
  mMainFile.Set(
      Write("main.txt", "-Trace=optsA,,optsB -DebugKeys=optsX,optsY -trace=optsC,optsD,,optsE")
          .c_str());
  LOptionsHelper::LoadOptions();
  // The last "Trace" counts; values stop at the first empty one.
  EXPECT_TRUE(IsEnabled("Trace::optsC"));
  EXPECT_TRUE(IsEnabled("Trace::optsD"));
  EXPECT_FALSE(IsEnabled("Trace::optsE"));
  EXPECT_FALSE(IsEnabled("Trace::optsA"));
  EXPECT_TRUE(IsEnabled("optsX"));
  EXPECT_TRUE(IsEnabled("optsY"));
  EXPECT_FALSE(IsEnabled("Trace::optsX"));
}

TEST_F(OptionsTest, TraceOptionsNeedLoadedOptions) {
  LOptionsHelper::OptionSets().emplace_back();
  LOptionsHelper::ParseOptions("-DebugKeys=optsUnloaded");
  // Nothing is applied while the store isn't marked loaded.
  LOptionsHelper::ApplyTraceOptions();
  EXPECT_FALSE(IsEnabled("optsUnloaded"));
}

TEST_F(OptionsTest, MemoryLeaksFileTakesTheFirstValueCut) {
  const std::string longName(300, 'm');
  mMainFile.Set(Write("main.txt", "-MemoryLeaksFile=" + longName + ",second").c_str());
  LOptionsHelper::LoadOptions();
  // The first value is taken and cut to 260 characters.
  EXPECT_EQ(std::string(LOptionsHelper::MemoryLeaksFile()), longName.substr(0, 260));
  LOptionsHelper::SetMemoryLeaksFile("leaks.txt");
  EXPECT_STREQ(LOptionsHelper::MemoryLeaksFile(), "leaks.txt");
  // A null name empties the setting.
  LOptionsHelper::SetMemoryLeaksFile(nullptr);
  EXPECT_STREQ(LOptionsHelper::MemoryLeaksFile(), "");
}

} // namespace
