/*
 * Tests conversions between lists of TString components and quorvan::filesystem paths, and from a
 * single TString to a path.
 */
#include "Kestos/files/TStringPathConversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = quorvan::filesystem;
using fs::path;

namespace {

// Builds TStrings from UTF-16 literals for compact case tables.
std::vector<TString> texts(std::initializer_list<const char16_t*> units) {
  return std::vector<TString>(units.begin(), units.end());
}

TEST(TStringPathConversionsTest, ComponentsBackToADrivePath) {
  // Only a list that begins with a root gives a path, a drive with a separator or a single
  // separator, and backslashes become '/'. A bare drive, a drive-relative name, a double slash, a
  // relative list and an empty list give an empty path.
  const std::pair<std::vector<TString>, std::u16string> cases[] = {
      {texts({u"C:\\", u"Users", u"x"}), u"C:/Users/x"},
      {texts({u"C:/", u"a"}), u"C:/a"},
      {texts({u"D:\\"}), u"D:/"},
      {texts({u"/", u"home", u"x"}), u"/home/x"},
      {texts({u"\\", u"a"}), u"/a"},
      {texts({u"/"}), u"/"},
      {texts({u"//"}), u""},
      {texts({u"Users", u"x"}), u""},
      {texts({u"C:"}), u""},
      {texts({u"C:x", u"y"}), u""},
      {texts({u"\\\\server", u"/", u"share"}), u""},
      {{}, u""},
  };
  for (const auto& [components, expected] : cases)
    EXPECT_EQ(fs::SPathFromComponents(components).native(), expected) << path(expected).string();
}

TEST(TStringPathConversionsTest, ComponentsOfEveryElement) {
  // A drive root splits into "C:" and "/", and the trailing backslash gives a final ".".
  const path p(u"C:\\Users\\ä\\");
  const std::vector<TString> components = fs::SPathToComponents(p.begin(), p.end());
  EXPECT_EQ(components, texts({u"C:", u"/", u"Users", u"ä", u"."}));
  EXPECT_TRUE(fs::SPathToComponents(p.end(), p.end()).empty());
  EXPECT_EQ(fs::SPathFromComponents(texts({u"C:\\", u"Users", u"ä"})), path(u"C:/Users/ä"));
}

TEST(TStringPathConversionsTest, TextsBecomePathsUnitForUnit) {
  EXPECT_EQ(fs::SToPath(TString(u"C:\\ä")).native(), u"C:\\ä");
  // A NUL ends the text but keeps the length.
  const TString withNul(std::u16string(u"ab\0cd", 5));
  // Every unit after the NUL becomes NUL too, and the length stays 5.
  EXPECT_EQ(fs::SToPath(withNul).native(), std::u16string(u"ab\0\0\0", 5));
}

} // namespace
