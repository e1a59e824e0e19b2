/*
 * Reads strings, DWORDs and subkey counts from a registry that the fixture empties and then fills
 * with one value of each kind under "Software\\Test", plus two child keys. The cases pin which
 * value types each reader accepts and that key and value names match without regard to case. They
 * also pin that missing keys or values give an empty result or zero.
 */
#include "Kestos/process/Registry.h"

#include "process/SystemInfoTestSupport.h"

#include <gtest/gtest.h>

namespace {

using quorvan::system::RegistryRoot;
using quorvan::system::RegistryValue;
using sysinfotest::EmptyRegistry;

class RegistryReadersTest : public ::testing::Test {
protected:
  RegistryReadersTest() {
    EmptyRegistry::Set("Software\\Test", "Text", RegistryValue::String("plain"));
    EmptyRegistry::Set("Software\\Test", "Multi", RegistryValue::MultiString({"first", "second"}));
    EmptyRegistry::Set("Software\\Test", "Number", RegistryValue::Dword(0xDEADBEEF));
    EmptyRegistry::Set("Software\\Test", "Bytes", RegistryValue::Binary("\x01\x02\x03\x04"));
    EmptyRegistry::Set("Software\\Test", "", RegistryValue::String("default value"));
    // The literal is split because a hex escape would otherwise swallow the following "e", which
    // is a hex digit.
    EmptyRegistry::Set("Software\\Test", "Unicode",
                       RegistryValue::String("Gr\xC3\xBC\xC3\x9F"
                                             "e"));
    EmptyRegistry::Set("Software\\Test\\Child1", "x", RegistryValue::Dword(1));
    // Child2 holds no values, and Deeper sits two levels below "Software\\Test", so it is not
    // counted there.
    quorvan::system::CreateRegistryKey(RegistryRoot::localMachine,
                                       "Software\\Test\\Child2\\Deeper");
  }

  EmptyRegistry mRegistry;
};

TEST_F(RegistryReadersTest, StringsAreReadUpToTheirFirstNul) {
  struct Case {
    const char* key;
    const char* name;
    std::optional<TString> text;
  };
  // A multi-string yields its first entry, and the empty name reads the default value. Lookups
  // ignore case in both key and value names, and non-string types give no text.
  const Case cases[] = {
      {"Software\\Test", "Text", TString("plain")},
      {"Software\\Test", "Multi", TString("first")},
      {"Software\\Test", "", TString("default value")},
      {"SOFTWARE\\test", "UNICODE", TString(u"Gr\u00FC\u00DFe")},
      {"Software\\Test", "Number", std::nullopt},
      {"Software\\Test", "Bytes", std::nullopt},
      {"Software\\Test", "Missing", std::nullopt},
      {"Software\\Missing", "Text", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SReadRegistryString(TString(c.key), TString(c.name)), c.text)
        << c.key << " " << c.name;
}

TEST_F(RegistryReadersTest, DwordsAreReadOnlyFromDwordValues) {
  EXPECT_EQ(
      SReadRegistryDword(RegistryRoot::localMachine, TString("Software\\Test"), TString("Number")),
      0xDEADBEEFu);
  for (const char* name : {"Text", "Bytes", "Missing"})
    EXPECT_FALSE(
        SReadRegistryDword(RegistryRoot::localMachine, TString("Software\\Test"), TString(name)))
        << name;
  // The value exists only under the local-machine root, so the current-user root has none until it
  // is set there.
  EXPECT_FALSE(
      SReadRegistryDword(RegistryRoot::currentUser, TString("Software\\Test"), TString("Number")));

  quorvan::system::SetRegistryValue(RegistryRoot::currentUser, "Software\\Test", "Number",
                                    RegistryValue::Dword(7));
  EXPECT_EQ(
      SReadRegistryDword(RegistryRoot::currentUser, TString("Software\\Test"), TString("Number")),
      7u);
}

TEST_F(RegistryReadersTest, SubKeysAreCountedOneLevelDeep) {
  // Child1 and Child2 count but Deeper does not; "Software" holds only "Test"; a missing key
  // counts as zero.
  EXPECT_EQ(SGetRegistrySubKeyCount(TString("Software\\Test")), 2u);
  EXPECT_EQ(SGetRegistrySubKeyCount(TString("Software")), 1u);
  EXPECT_EQ(SGetRegistrySubKeyCount(TString("Software\\Test\\Child1")), 0u);
  EXPECT_EQ(SGetRegistrySubKeyCount(TString("Software\\Missing")), 0u);
}

} // namespace
