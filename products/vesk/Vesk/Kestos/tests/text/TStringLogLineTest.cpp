/*
 * Tests how a TString is written into a quorvan log line. It goes out as UTF-8 for its whole
 * stored length, and it fills the line that its statement opened with openDefaultLine.
 */
#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogLine.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvan::logging;

namespace {

TEST(TStringLogLineTest, StringsAreUtf8WithTheirWholeLength) {
  const std::u16string euroUnits(300, u'\u20AC');
  std::string euroBytes;
  for (int i = 0; i < 300; ++i)
    euroBytes += "\xE2\x82\xAC";
  // Each case gives a name, a writer and the expected bytes. 300 euro signs encode to 900 bytes,
  // enough to span more than one piece of the line.
  logtest::expectAppendedLines({
      {"TString with NUL inside", [](LogLine& l) { l << TString(std::u16string(u"x\0y", 3)); },
       std::string("x\0\0", 3)},
      {"TString longer than one piece", [&](LogLine& l) { l << TString(euroUnits); }, euroBytes},
      {"moved-from TString",
       [](LogLine& l) {
         TString s("abc");
         TString t(std::move(s));
         // The moved-from s adds nothing, so the line holds only t's "abc".
         l << s << t;
       },
       "abc"},
  });
}

TEST(TStringLogLineTest, StatementFillsTheLineItOpened) {
  auto collector = logtest::configureCollector();
  openDefaultLine(Level::info) << TString("t") << " " << quorvan::filesystem::path("p") << " " << 1
                               << RadixNumber{10u, 16};
  // The path is written quoted, and RadixNumber{10u, 16} prints 10 in base 16, so "1" and "a" run
  // together as "1a".
  EXPECT_EQ(collector->lines(), std::vector<std::string>{"t \"p\" 1a\n"});
}

} // namespace
