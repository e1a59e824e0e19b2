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

TEST(PathLogLineTest, DisabledLineFormatsNoPath) {
  auto collector = logtest::configureCollector();
  openLineAt(Level::error, "never-configured") << quorvan::filesystem::path("p");
  EXPECT_TRUE(collector->lines().empty());
}

} // namespace
