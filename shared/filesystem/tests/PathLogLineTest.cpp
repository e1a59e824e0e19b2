#include "quorvan/filesystem/Path.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogLine.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvan::logging;

namespace {

TEST(PathLogLineTest, PathsAreQuotedUtf8) {
  logtest::expectAppendedLines({
      {"path with quote and ampersand",
       [](LogLine& l) { l << quorvan::filesystem::path("a\"b&c"); }, "\"a&\"b&&c\""},
      {"path in UTF-8", [](LogLine& l) { l << quorvan::filesystem::path(u"/x/\u00e9"); },
       "\"/x/\xC3\xA9\""},
  });
}

// A name holding a line break, an escape or a bidirectional control would
// break the line or show as another name: the path is escaped, on disk and
// on a virtual file system alike.
TEST(PathLogLineTest, PathsAreEscaped) {
  const std::u16string odd = u"odd\n\r\x1b\u202e\"&";
  const std::string shown = "odd\\x0a\\x0d\\x1b\\xe2\\x80\\xae&\"&&";
  logtest::expectAppendedLines({
      {"a path on disk", [&](LogLine& l) { l << quorvan::filesystem::path(u"/lib/" + odd); },
       "\"/lib/" + shown + "\""},
      {"a separator on disk", [](LogLine& l) { l << quorvan::filesystem::path(u"/lib\\a"); },
       "\"/lib/a\""},
      {"a virtual root", [&](LogLine& l) { l << quorvan::filesystem::path(u"//<" + odd + u">/a"); },
       "\"//<" + shown + ">/a\""},
  });
}

TEST(PathLogLineTest, DisabledLineFormatsNoPath) {
  auto collector = logtest::configureCollector();
  openLineAt(Level::error, "never-configured") << quorvan::filesystem::path("p");
  EXPECT_TRUE(collector->lines().empty());
}

} // namespace
