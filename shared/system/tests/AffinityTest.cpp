/*
 * Checks that the process runs only on processors the system reports, then narrows a thread to a
 * single processor of its group and reads the group and mask back. A zero mask or an out-of-range
 * group must be refused with EINVAL and leave the thread's affinity unchanged.
 */
#include "quorvan/system/Affinity.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace quorvan::system {
namespace {

TEST(AffinityTest, TheProcessRunsOnOnlineProcessors) {
  std::uint64_t process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMasks(process, system));
  EXPECT_NE(process, 0u);
  EXPECT_EQ(process & ~system, 0u);
}

// Runs on a thread of its own, so that the test's thread keeps its affinity.
TEST(AffinityTest, AThreadIsPlacedOnTheMaskOfItsGroup) {
  std::thread([] {
    GroupAffinity before;
    ASSERT_EQ(GetCurrentThreadGroupAffinity(before), 0);
    ASSERT_NE(before.mask, 0u);
    // Keeps only the lowest set bit. For mask 0b1100, mask - 1 is 0b1011, its complement ends in
    // 0100, and the AND gives 0b0100.
    GroupAffinity lowest{before.group, before.mask & ~(before.mask - 1)};

    ASSERT_EQ(SetCurrentThreadGroupAffinity(lowest), 0);
    GroupAffinity after;
    ASSERT_EQ(GetCurrentThreadGroupAffinity(after), 0);
    EXPECT_EQ(after.group, lowest.group);
    EXPECT_EQ(after.mask, lowest.mask);

    // Both refusals must leave the one-processor mask in place, and the read that follows checks
    // this.
    EXPECT_EQ(SetCurrentThreadGroupAffinity({before.group, 0}), EINVAL);
    EXPECT_EQ(SetCurrentThreadGroupAffinity({5000, 1}), EINVAL);
    ASSERT_EQ(GetCurrentThreadGroupAffinity(after), 0);
    EXPECT_EQ(after.mask, lowest.mask);
  }).join();
}

} // namespace
} // namespace quorvan::system
