/*
 * Checks that SScopedFlagOverride clears NTestEnv::sTestFlag and returns a callable, copies
 * included, that puts back the value the flag had when the override began.
 */
#include "Kestos/TestEnv.h"

#include <gtest/gtest.h>

namespace {

TEST(TestEnvTest, NestedOverridesRestoreInReverseOrder) {
  ASSERT_FALSE(NTestEnv::sTestFlag);
  NTestEnv::sTestFlag = true;
  auto restoreOuter = NTestEnv::SScopedFlagOverride();
  EXPECT_FALSE(NTestEnv::sTestFlag);
  NTestEnv::sTestFlag = true;
  auto restoreInner = NTestEnv::SScopedFlagOverride();
  // A copy of the inner restorer, called after both restorers have run.
  const auto copy = restoreInner;
  EXPECT_FALSE(NTestEnv::sTestFlag);
  restoreInner();
  EXPECT_TRUE(NTestEnv::sTestFlag);
  restoreOuter();
  EXPECT_TRUE(NTestEnv::sTestFlag);

  // Every copy restores the value of its override.
  NTestEnv::sTestFlag = false;
  copy();
  EXPECT_TRUE(NTestEnv::sTestFlag);
  // Leaves the flag false, the state asserted on entry.
  NTestEnv::sTestFlag = false;
}

}  // namespace
