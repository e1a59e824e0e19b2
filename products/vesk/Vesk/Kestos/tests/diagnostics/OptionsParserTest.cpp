/*
 * Tests the option-text parser: NextToken and SkipLine walk a cursor through the text, SplitValues
 * cuts a value at commas, and ParseOptions stores options into the last set of
 * LOptionsHelper::OptionSets(). The entry tests go through the fixture's Parsed, which resets the
 * state, pushes one empty set, parses, and returns a copy of the store. Each option is then
 * flattened to an Entry so a whole case compares with one ==. The last two tests show how a later
 * parse replaces earlier names, and that parsing with no set pushed keeps nothing.
 */
#include "Kestos/diagnostics/OptionsHelper.h"

#include "diagnostics/OptionsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using optstest::OptionsTest;

// Takes the text by value so the cursor points into a buffer of its own. It collects tokens until
// NextToken answers null.
std::vector<std::string> Tokens(std::string text) {
  std::vector<std::string> tokens;
  char* cursor = text.data();
  while (const char* token = LOptionsHelper::NextToken(&cursor))
    tokens.emplace_back(token);
  // The end stays the end.
  EXPECT_EQ(LOptionsHelper::NextToken(&cursor), nullptr);
  return tokens;
}

TEST(OptionsTokenizerTest, SplitsQuotesAndComments) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  // As the cases show, a quote opens a token only at its start, so "-Name='a b'" splits at the
  // blank. A '#' starts a comment only where a token would start, which is why "-c#d" stays whole.
  // An unterminated quote discards everything from the quote on.
  const Case cases[] = {
      {"", {}},
      {" \t\r\n", {}},
      {"-a -b\t-c\r\n-d\n\n", {"-a", "-b", "-c", "-d"}},
      {"\v-a\f", {"\v-a\f"}}, // only space, TAB, CR and LF are blanks
      {"# comment -x\n-a # not -b\r\r\n#\n-c#d", {"-a", "-c#d"}},
      {"#only", {}},
      {"-x=a#b", {"-x=a#b"}},
      {"'-Name=a b' \"-q=# 'x'\"", {"-Name=a b", "-q=# 'x'"}},
      {"-Name='a b'", {"-Name='a", "b'"}},
      {"''-a", {"", "-a"}}, // a quote ends the token, the next starts at once
      {"-a 'unterminated -b -c", {"-a"}},
      {"-a \"-b'", {"-a"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

// SkipLine moves past the rest of the current line and every CR and LF that follows, so it lands
// on "-c" and not on the blank line. On the last line it stops at the terminating null.
TEST(OptionsTokenizerTest, SkipLineStopsBehindTheBreaks) {
  std::string text = "-a -b\r\n\r\n-c";
  char* cursor = text.data();
  LOptionsHelper::SkipLine(&cursor);
  EXPECT_STREQ(cursor, "-c");
  LOptionsHelper::SkipLine(&cursor);
  EXPECT_STREQ(cursor, "");
}

// Every comma splits, and empty pieces are kept, except a single trailing empty piece: "a," gives
// one value and "," gives one empty value. Blanks and '=' are ordinary characters.
TEST(OptionsTokenizerTest, SplitValues) {
  using V = std::vector<std::string>;
  EXPECT_EQ(LOptionsHelper::SplitValues(nullptr), V{});
  EXPECT_EQ(LOptionsHelper::SplitValues(""), V{});
  EXPECT_EQ(LOptionsHelper::SplitValues("a"), V{"a"});
  EXPECT_EQ(LOptionsHelper::SplitValues("a,,b"), (V{"a", "", "b"}));
  EXPECT_EQ(LOptionsHelper::SplitValues(",a"), (V{"", "a"}));
  EXPECT_EQ(LOptionsHelper::SplitValues("a,"), V{"a"});
  EXPECT_EQ(LOptionsHelper::SplitValues(","), V{""});
  EXPECT_EQ(LOptionsHelper::SplitValues("a b,=c"), (V{"a b", "=c"}));
}

// A plain copy of an option's name, raw value and split values. With it, failures print readably
// and cases compare member by member.
struct Entry {
  std::string name;
  std::string raw;
  std::vector<std::string> values;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  os << "{" << e.name << " | " << e.raw << " |";
  for (const std::string& v : e.values)
    os << " [" << v << "]";
  return os << "}";
}

std::vector<Entry> Entries(const LOptionsHelper::TOptionSet& set) {
  std::vector<Entry> entries;
  for (const LOptionsHelper::TOption& o : set)
    entries.push_back({o.mName, o.mRawValue, o.mValues});
  return entries;
}

TEST_F(OptionsTest, ParsesEntries) {
  struct Case {
    std::string text;
    std::vector<Entry> entries;
  };
  // The leading '-' is dropped and the name ends at the first '='; a bare name or an empty value
  // gives no values. A token quoted as a whole becomes one option, while quotes inside a value
  // stay as text. Tokens with no leading '-' or no name are dropped, but "--y" keeps "-y" as its
  // name. The byte prefix is skipped only at the very start of the text.
  const Case cases[] = {
      {"-A=1 -a=2", {{"A", "1", {"1"}}, {"a", "2", {"2"}}}},
      {"-Name= -Other", {{"Name", "", {}}, {"Other", "", {}}}},
      {"-x=a=b,c", {{"x", "a=b,c", {"a=b", "c"}}}},
      {"-Trace=a,,b", {{"Trace", "a,,b", {"a", "", "b"}}}},
      {"'-Name=a b'", {{"Name", "a b", {"a b"}}}},
      {"-Name='a b'", {{"Name", "'a", {"'a"}}}},
      {"-Name=a#b # c", {{"Name", "a#b", {"a#b"}}}},
      {"x -  -=1 --y", {{"-y", "", {}}}}, // malformed tokens are dropped
      {"-a -b 'x -c", {{"a", "", {}}, {"b", "", {}}}},
      {"\xEF\xBB\xBF-bom=1", {{"bom", "1", {"1"}}}},
      {"-a\n\xEF\xBB\xBF-bom=1", {{"a", "", {}}}}, // only the very start
      {"-\xC3\xA9t\xC3\xA9=\xE2\x82\xAC",
       {{"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", {"\xE2\x82\xAC"}}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Entries(Parsed(c.text)), c.entries) << c.text;
}

// Within one parse, duplicates such as A and a both stay. The second parse removes every earlier
// entry whose name matches one of its own ignoring case (A, B and a), keeps C, then appends b, a=4
// and a=5 in order.
TEST_F(OptionsTest, LaterTextReplacesEarlierDefinitions) {
  LOptionsHelper::OptionSets().emplace_back();
  LOptionsHelper::ParseOptions("-A=1 -B=1 -a=2 -C=1");
  LOptionsHelper::ParseOptions("-b=3 -a=4 -a=5");
  EXPECT_EQ(Entries(LOptionsHelper::CopyOptions()),
            (std::vector<Entry>{
                {"C", "1", {"1"}}, {"b", "3", {"3"}}, {"a", "4", {"4"}}, {"a", "5", {"5"}}}));
}

// The fixture starts with no set pushed, so both parses store nothing, and a null text is
// accepted.
TEST_F(OptionsTest, ParsingWithoutStoreKeepsNothing) {
  LOptionsHelper::ParseOptions("-A=1");
  LOptionsHelper::ParseOptions(nullptr);
  EXPECT_TRUE(LOptionsHelper::OptionSets().empty());
}

} // namespace
