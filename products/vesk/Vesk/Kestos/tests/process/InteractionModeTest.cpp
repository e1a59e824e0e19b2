#include "Kestos/process/InteractionMode.h"

#include <gtest/gtest.h>

namespace {

TEST(InteractionModeTest, SwitchesStartOffAndZero) {
  EXPECT_FALSE(SIsBatchMode());
  EXPECT_EQ(SGetMessageMode(), 0);
  SSetBatchMode();
  EXPECT_TRUE(SIsBatchMode());
  SResetMessageMode();
  EXPECT_EQ(SGetMessageMode(), 0);
  SSetBatchMode(false); // other tests expect the start state
}

} // namespace
