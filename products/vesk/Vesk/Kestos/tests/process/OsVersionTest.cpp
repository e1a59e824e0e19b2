/*
 * Checks the OS version functions against a registry set up by EmptyRegistry, with
 * SetCurrentVersion writing string values under the CurrentVersion key. Windows version checks are
 * false here. The build number, other CurrentVersion values and the OS description are all read
 * from that registry. The description keeps whole UTF-8 characters within 63 bytes and, once
 * filled, stays fixed.
 */
#include "Kestos/process/OsVersion.h"

#include "process/OsVersionInternal.h"
#include "process/SystemInfoTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using quorvan::system::RegistryValue;
using sysinfotest::EmptyRegistry;

void SetCurrentVersion(const char* name, const std::string& text) {
  EmptyRegistry::Set(quorvan::system::kCurrentVersionKey, name, RegistryValue::String(text));
}

TEST(OsVersionTest, NoWindowsVersionRunsHere) {
  EXPECT_FALSE(IsWindowsVersionOrGreater(0, 0, 0));
  EXPECT_FALSE(IsWindowsVersionOrGreater(10, 0, 0));
  EmptyRegistry registry;
  SetCurrentVersion("CurrentBuildNumber", "22631");
  EXPECT_EQ(SGetWindowsBuildNumber(), 22631u);
  EXPECT_FALSE(SIsWindows11OrGreater());
}

TEST(OsVersionTest, BuildNumbersAreReadAsDecimalNumbersInRange) {
  struct Case {
    const char* text; // null: missing
    std::uint32_t build;
  };
  const Case cases[] = {
      {"19045", 19045},
      {"22000", 22000},
      {" 22000 ", 22000},
      {"22000abc", 22000},
      {"+7", 7},
      {"2147483646", 2147483646},
      {"2147483647", 0},
      {"99999999999999999999", 0},
      {"-1", 0},
      {"abc", 0},
      {"", 0},
      {nullptr, 0},
  };
  // Leading and trailing spaces are skipped, and digits stop at the first non-digit ("22000abc"
  // gives 22000). A '+' sign is accepted. Values from 2147483647 upward give 0, as do negatives,
  // text without digits, empty text and a missing value.
  for (const Case& c : cases) {
    EmptyRegistry registry;
    if (c.text)
      SetCurrentVersion("CurrentBuildNumber", c.text);
    EXPECT_EQ(SGetWindowsBuildNumber(), c.build) << (c.text ? c.text : "(missing)");
  }
  EmptyRegistry registry;
  // Only a string value is read, so a DWORD build number gives 0.
  EmptyRegistry::Set(quorvan::system::kCurrentVersionKey, "CurrentBuildNumber",
                     RegistryValue::Dword(22000));
  EXPECT_EQ(SGetWindowsBuildNumber(), 0u);
}

TEST(OsVersionTest, CurrentVersionValuesAreTextsOrEmpty) {
  EmptyRegistry registry;
  SetCurrentVersion("ProductName", "Debian GNU/Linux 12 (bookworm)");
  EmptyRegistry::Set(quorvan::system::kCurrentVersionKey, "Flags", RegistryValue::Dword(1));
  // Names match regardless of case, and a DWORD value reads as empty text, the same as a missing
  // value.
  EXPECT_EQ(SReadCurrentVersionValue(u"productname"), u"Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(SReadCurrentVersionValue(u"Flags"), u"");
  EXPECT_EQ(SReadCurrentVersionValue(u"Missing"), u"");
}

TEST(OsVersionTest, TheDescriptionIsTheSystemsNameCutTo63Bytes) {
  const std::string sixtyTwo(62, 'x');
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux 12 (bookworm)"},
      {std::string(63, 'a'), std::string(63, 'a')},
      {std::string(80, 'a'), std::string(63, 'a')},
      {sixtyTwo + "\xC3\xA9", sixtyTwo}, // "é" would end at byte 64
      {sixtyTwo.substr(1) + "\xC3\xA9", sixtyTwo.substr(1) + "\xC3\xA9"},
  };
  // The cut never splits a UTF-8 sequence. 62 'x' plus the two-byte é would need 64 bytes, so é is
  // dropped, while 61 'x' plus é fits in 63 and is kept.
  for (const Case& c : cases) {
    EmptyRegistry registry;
    SetCurrentVersion("ProductName", c.name);
    EXPECT_EQ(SFormatOsDescription(), c.text);
  }
  EmptyRegistry registry;
  // With no ProductName, the description is empty.
  EXPECT_EQ(SFormatOsDescription(), "");
}

TEST(OsVersionTest, TheDescriptionIsFilledOnceAndKept) {
  const char* description = SGetOsDescription();
  ASSERT_NE(description, nullptr);
  EXPECT_LE(std::strlen(description), kMaxOsDescriptionBytes);
  EmptyRegistry registry;
  SetCurrentVersion("ProductName", "Changed");
  // Running the init again after the value changed keeps the same buffer and its first text.
  SInitOsDescription();
  EXPECT_EQ(SGetOsDescription(), description);
  EXPECT_STRNE(description, "Changed");
}

} // namespace
