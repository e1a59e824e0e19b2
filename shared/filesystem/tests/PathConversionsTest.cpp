/*
 * Checks path-to-text conversions: generic UTF-8 output with '/' separators, the extension test,
 * and building a path from UTF-16 text without changing it.
 */
#include "quorvan/filesystem/PathConversions.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = quorvan::filesystem;
using fs::path;

namespace {

TEST(PathConversionsTest, GenericUtf8AndExtensions) {
  EXPECT_EQ(fs::SGenericUtf8Path(path(u"C:\\A\\ä")), "C:/A/\xC3\xA4");
  // A lone surrogate cannot be encoded, so it comes out as the UTF-8 replacement character.
  EXPECT_EQ(fs::SGenericUtf8Path(path(std::u16string(u"a\\\xD800"))), "a/\xEF\xBF\xBD");
  const std::pair<const char16_t*, bool> cases[] = {
      {u"a\\b.c", true}, {u"a.b\\c", false}, {u".ini", true},
      {u"a\\..", false}, {u"a.", true},      {u"", false},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(fs::SHasExtension(path(text)), expected) << path(text).string();
}

TEST(PathConversionsTest, TextBecomesAPathUnitForUnit) {
  // SMakePath keeps every unit, so the backslash and the trailing '/' stay as given.
  EXPECT_EQ(fs::SMakePath(u"x\\y/").native(), u"x\\y/");
}

} // namespace
