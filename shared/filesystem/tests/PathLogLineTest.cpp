#include "quorvan/filesystem/Path.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogLine.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quorvan::logging;

namespace {

struct AppendCase {
  const char* what;
  std::function<void(LogLine&)> append;
  std::string expected;
};

void expectLines(const std::vector<AppendCase>& cases) {
  auto collector = logtest::configureCollector();
  for (const AppendCase& c : cases) {
    {
      LogLine line = openDefaultLine(Level::info);
      ASSERT_TRUE(line.isEnabled());
      c.append(line);
    }
    ASSERT_FALSE(collector->lines().empty()) << c.what;
    EXPECT_EQ(collector->lines().back(), c.expected + "\n") << c.what;
  }
}

TEST(PathLogLineTest, PathsAreQuotedUtf8) {
  expectLines({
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
