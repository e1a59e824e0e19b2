/*
 * Tests the in-memory registry. Key paths split on backslashes, compare without case and skip
 * empty elements. Values are typed byte strings, and sub keys are counted one level deep. Deleting
 * a key removes its whole subtree. Closed handles are refused with EBADF. A change notification
 * fires once, for changes to the key's own values, its deletion, or a replacement of the registry.
 * Each test starts from an empty registry and reloads the system's keys afterwards.
 */
#include "quorvan/system/Registry.h"

#include "quorvan/system/RegistrySources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace quorvan::system {
namespace {

constexpr RegistryRoot kMachine = RegistryRoot::localMachine;

// Each test starts from an empty registry; the system's keys come back after.
class RegistryTest : public ::testing::Test {
protected:
  RegistryTest() { ReplaceRegistry({}); }
  ~RegistryTest() override { LoadRegistry(); }
};

TEST_F(RegistryTest, NamesCompareWithoutCaseAndEmptyElementsAreSkipped) {
  SetRegistryValue(kMachine, "Software\\Maker", "Model", RegistryValue::String("X1"));
  // An empty value name stores the key's default value.
  SetRegistryValue(kMachine, "Software\\Maker", "", RegistryValue::String("default"));

  EXPECT_EQ(ReadRegistryValue(kMachine, "SOFTWARE\\maker", "MODEL"), RegistryValue::String("X1"));
  // Leading, doubled and trailing backslashes are ignored.
  EXPECT_EQ(ReadRegistryValue(kMachine, "\\Software\\\\Maker\\", "model"),
            RegistryValue::String("X1"));
  EXPECT_EQ(ReadRegistryValue(kMachine, "Software\\Maker", ""), RegistryValue::String("default"));
  EXPECT_FALSE(ReadRegistryValue(kMachine, "Software\\Maker", "Other"));
  EXPECT_FALSE(ReadRegistryValue(kMachine, "Software\\Other", "Model"));
  // currentUser is a separate root and does not see keys set under localMachine.
  EXPECT_FALSE(ReadRegistryValue(RegistryRoot::currentUser, "Software\\Maker", "Model"));
}

TEST_F(RegistryTest, ValueFormsKeepTheirBytes) {
  // Each string ends in its own NUL, giving "a\0bc\0", five bytes.
  EXPECT_EQ(RegistryValue::MultiString({"a", "bc"}).data, std::string("a\0bc\0", 5));
  RegistryValue dword = RegistryValue::Dword(0x01020304);
  EXPECT_EQ(dword.type, RegistryValueType::dword);
  ASSERT_EQ(dword.data.size(), 4u);
  std::uint32_t back = 0;
  // A dword is four bytes in native order, so copying them back restores the number.
  std::memcpy(&back, dword.data.data(), 4);
  EXPECT_EQ(back, 0x01020304u);
}

TEST_F(RegistryTest, SubKeysAreCountedOneLevelDeep) {
  // Setting the value also creates the keys A and A\B on the way.
  SetRegistryValue(kMachine, "A\\B\\C", "v", RegistryValue::Dword(1));
  CreateRegistryKey(kMachine, "A\\B2");
  CreateRegistryKey(kMachine, "A!"); // sorts between "a" and "a\..."

  struct Case {
    const char* key;
    int error;
    std::uint32_t count;
  };
  // The root holds A and A!, A holds B and B2, and A\B holds C. A missing key gives ENOENT.
  const Case cases[] = {
      {"", 0, 2}, {"A", 0, 2}, {"a\\b", 0, 1}, {"A\\B\\C", 0, 0}, {"A\\X", ENOENT, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RegistryKeyHandle key{};
    ASSERT_EQ(OpenRegistryKey(kMachine, c.key, key), c.error);
    if (c.error)
      continue;
    // Starts at 99 to prove the count is written.
    std::uint32_t count = 99;
    EXPECT_EQ(CountRegistrySubKeys(key, count), 0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(CloseRegistryKey(key), 0);
  }
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubKeysButNotItsNeighbours) {
  SetRegistryValue(kMachine, "A\\B\\C", "v", RegistryValue::Dword(1));
  SetRegistryValue(kMachine, "A!", "v", RegistryValue::Dword(2));
  RegistryKeyHandle key{};
  ASSERT_EQ(OpenRegistryKey(kMachine, "A\\B", key), 0);

  // The match is case-insensitive. A second delete finds nothing, and the root cannot be deleted.
  EXPECT_TRUE(DeleteRegistryKey(kMachine, "a"));
  EXPECT_FALSE(DeleteRegistryKey(kMachine, "a"));
  EXPECT_FALSE(DeleteRegistryKey(kMachine, ""));
  EXPECT_FALSE(ReadRegistryValue(kMachine, "A\\B\\C", "v"));
  EXPECT_EQ(ReadRegistryValue(kMachine, "A!", "v"), RegistryValue::Dword(2));

  std::uint32_t count = 0;
  // A handle opened before the deletion can still be closed, but counting through it gives ENOENT.
  EXPECT_EQ(CountRegistrySubKeys(key, count), ENOENT);
  EXPECT_EQ(CloseRegistryKey(key), 0);
}

TEST_F(RegistryTest, UnknownHandlesAreRefused) {
  RegistryKeyHandle key{};
  ASSERT_EQ(OpenRegistryKey(kMachine, "", key), 0);
  EXPECT_EQ(CloseRegistryKey(key), 0);
  std::uint32_t count = 0;
  // A second close of the same handle is refused.
  EXPECT_EQ(CloseRegistryKey(key), EBADF);
  EXPECT_EQ(CountRegistrySubKeys(key, count), EBADF);
  EXPECT_EQ(NotifyRegistryKeyChange(key, CreateManualResetEvent()), EBADF);
  // Deleting a value under a missing key reports false.
  EXPECT_FALSE(DeleteRegistryValue(kMachine, "Missing", "v"));
}

class RegistryWatchTest : public RegistryTest {
protected:
  // Watches Watched, which has one child key, with a request already armed.
  RegistryWatchTest() {
    CreateRegistryKey(kMachine, "Watched\\Child");
    EXPECT_EQ(OpenRegistryKey(kMachine, "Watched", mKey), 0);
    EXPECT_EQ(NotifyRegistryKeyChange(mKey, mEvent), 0);
  }
  ~RegistryWatchTest() override {
    CloseRegistryKey(mKey);
    CloseEvent(mEvent);
  }

  RegistryKeyHandle mKey{};
  EventHandle mEvent = CreateManualResetEvent();
};

TEST_F(RegistryWatchTest, AValueChangeSignalsOnceAndUsesTheRequestUp) {
  // "WATCHED" names the same key, since names compare without case.
  SetRegistryValue(kMachine, "WATCHED", "v", RegistryValue::Dword(1));
  EXPECT_TRUE(IsEventSignalled(mEvent));

  // The first signal used up the request, so this change does not signal until the watch is armed
  // again.
  ResetEvent(mEvent);
  SetRegistryValue(kMachine, "Watched", "v", RegistryValue::Dword(2));
  EXPECT_FALSE(IsEventSignalled(mEvent));

  ASSERT_EQ(NotifyRegistryKeyChange(mKey, mEvent), 0);
  // Deleting a value counts as a change too.
  EXPECT_TRUE(DeleteRegistryValue(kMachine, "Watched", "v"));
  EXPECT_TRUE(IsEventSignalled(mEvent));
}

TEST_F(RegistryWatchTest, SubKeysAndOtherKeysDoNotSignal) {
  SetRegistryValue(kMachine, "Watched\\Child", "v", RegistryValue::Dword(1));
  SetRegistryValue(kMachine, "Other", "v", RegistryValue::Dword(1));
  CreateRegistryKey(kMachine, "Watched\\New");
  // Changes in a sub key, in another key, or a new sub key leave the event unsignalled.
  EXPECT_FALSE(IsEventSignalled(mEvent));
}

TEST_F(RegistryWatchTest, DeletingOrReplacingSignals) {
  EXPECT_TRUE(DeleteRegistryKey(kMachine, "Watched"));
  EXPECT_TRUE(IsEventSignalled(mEvent));
  // Once the key is deleted, the open handle cannot be armed again.
  EXPECT_EQ(NotifyRegistryKeyChange(mKey, mEvent), ENOENT);

  CreateRegistryKey(kMachine, "Watched");
  ResetEvent(mEvent);
  // After the key is recreated, the same handle can be armed again.
  ASSERT_EQ(NotifyRegistryKeyChange(mKey, mEvent), 0);
  // Replacing the whole registry signals the watch, even though Watched is in the new contents.
  ReplaceRegistry({{kMachine, "Watched", "", std::nullopt}});
  EXPECT_TRUE(IsEventSignalled(mEvent));
}

} // namespace
} // namespace quorvan::system
