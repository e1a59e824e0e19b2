/*
 * Tests how processor groups are built from a fake sysfs tree, and what the process-wide queries
 * report on the real machine. Each fixture test writes an online list and per-CPU cpu_capacity
 * files into a temporary directory, then reads them through TProcessorInfoBuffer and
 * SMakeProcessorGroups. A TProcessorGroup is compared as group number, efficiency mask and
 * performance mask, and the cores with the highest capacity form the performance mask.
 */
#include "Kestos/threads/ProcessorGroups.h"

#include "quorvan/testing/LogTestSupport.h"
#include "threads/ProcessorGroupsInternal.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <bit>
#include <fstream>

// Lets gtest print a group in failure messages, with its masks in hex.
void PrintTo(const TProcessorGroup& group, std::ostream* os) {
  *os << "{" << group.mGroupNumber << ", efficiency 0x" << std::hex << group.mEfficiencyCoreMask
      << ", performance 0x" << group.mPerformanceCoreMask << std::dec << "}";
}

namespace {

// A fake sysfs tree of single-threaded cores with the given capacities.
class ProcessorGroupsTest : public ::testing::Test {
protected:
  void Machine(const std::string& online,
               const std::vector<std::pair<std::uint32_t, int>>& capacities) {
    Write("devices/system/cpu/online", online);
    for (auto [cpu, capacity] : capacities)
      Write("devices/system/cpu/cpu" + std::to_string(cpu) + "/cpu_capacity",
            std::to_string(capacity));
  }

  void Write(const std::string& relative, const std::string& text) {
    std::string path = mTree.file(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Each file ends in a newline, as sysfs files do.
    std::ofstream(path) << text << "\n";
  }

  std::vector<TProcessorGroup> Groups() {
    // The buffer is rooted at the tree's top, so the sysfs paths resolve beneath it.
    TProcessorInfoBuffer buffer(mTree.file(""));
    return SMakeProcessorGroups(buffer);
  }

  logtest::TempDir mTree;
};

TEST_F(ProcessorGroupsTest, OneClassIsAllPerformanceCores) {
  Machine("0-3", {{0, 1024}, {1, 1024}, {2, 1024}, {3, 1024}});
  EXPECT_EQ(Groups(), (std::vector<TProcessorGroup>{{0, 0, 0b1111}}));
}

// Cores 0-3 at 1024 make the performance mask 0x0F and cores 4-7 at 400 the efficiency mask 0xF0;
// together they cover all eight.
TEST_F(ProcessorGroupsTest, TwoClassesSplitIntoEfficiencyAndPerformanceCores) {
  Machine("0-7",
          {{0, 1024}, {1, 1024}, {2, 1024}, {3, 1024}, {4, 400}, {5, 400}, {6, 400}, {7, 400}});
  std::vector<TProcessorGroup> groups = Groups();
  ASSERT_EQ(groups, (std::vector<TProcessorGroup>{{0, 0xF0, 0x0F}}));
  EXPECT_EQ(std::popcount(groups[0].mEfficiencyCoreMask | groups[0].mPerformanceCoreMask), 8);
}

// With three capacities only the highest, cores 2 and 3, are marked, and no core counts as an
// efficiency core.
TEST_F(ProcessorGroupsTest, ThreeClassesKeepOnlyTheHighest) {
  Machine("0-3", {{0, 100}, {1, 500}, {2, 1024}, {3, 1024}});
  EXPECT_EQ(Groups(), (std::vector<TProcessorGroup>{{0, 0, 0b1100}}));
}

// Processors 64 and 65 fall into group 1 at bits 0 and 1, so both groups have capacity 1024 at bit
// 0 and 512 at bit 1.
TEST_F(ProcessorGroupsTest, GroupsFollowTheProcessorNumbers) {
  Machine("0,1,64,65", {{0, 1024}, {1, 512}, {64, 1024}, {65, 512}});
  EXPECT_EQ(Groups(), (std::vector<TProcessorGroup>{{0, 0b10, 0b01}, {1, 0b10, 0b01}}));
}

// A root without files leaves the buffer empty and Load failing, which gives no groups rather than
// an error.
TEST_F(ProcessorGroupsTest, NoInformationGivesNoGroups) {
  TProcessorInfoBuffer buffer(mTree.file("missing"));
  EXPECT_EQ(buffer.Current(), nullptr);
  EXPECT_FALSE(buffer.Load());
  EXPECT_TRUE(SMakeProcessorGroups(buffer).empty());
}

// Three online processors give three records whose masks together cover 0b111; Next past the end
// keeps Current null, and after Load the second round walks them all again.
TEST_F(ProcessorGroupsTest, TheBufferWalksEveryRecordAndLoadsAgain) {
  Machine("0-2", {});
  TProcessorInfoBuffer buffer(mTree.file(""));
  for (std::uint32_t round = 0; round < 2; ++round) {
    std::uint64_t seen = 0;
    int records = 0;
    for (; buffer.Current(); buffer.Next(), ++records)
      seen |= buffer.Current()->mask;
    EXPECT_EQ(records, 3);
    EXPECT_EQ(seen, 0b111u);
    buffer.Next(); // past the end stays there
    EXPECT_EQ(buffer.Current(), nullptr);
    EXPECT_TRUE(buffer.Load());
  }
}

// On the real machine the group list is built once and returned by reference each time, the cores
// of all groups add up to the online processors, and an unknown group counts zero.
TEST(ProcessorGroupsOfThisMachineTest, CountsAddUpToTheOnlineProcessors) {
  const std::vector<TProcessorGroup>& groups = SGetProcessorGroups();
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(&groups, &SGetProcessorGroups());

  std::uint32_t all = 0;
  for (const TProcessorGroup& group : groups)
    all += SCountGroupCores(group.mGroupNumber);
  EXPECT_EQ(all, static_cast<std::uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_LE(SCountPerformanceCores() + SCountEfficiencyCores(), all);
  EXPECT_GT(SCountPerformanceCores(), 0u);
  EXPECT_EQ(SCountGroupCores(12345), 0u);

  // Both mask tables run parallel to the group list, pairing each group number with its mask.
  TProcessorMasks performance = SGetPerformanceCoreMasks();
  TProcessorMasks efficiency = SGetEfficiencyCoreMasks();
  ASSERT_EQ(performance.size(), groups.size());
  ASSERT_EQ(efficiency.size(), groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(performance[i],
              std::make_pair(groups[i].mGroupNumber, groups[i].mPerformanceCoreMask));
    EXPECT_EQ(efficiency[i], std::make_pair(groups[i].mGroupNumber, groups[i].mEfficiencyCoreMask));
  }
}

TEST(ProcessorGroupsOfThisMachineTest, ProcessorCountComesFromTheRegistry) {
  EXPECT_EQ(SGetProcessorCount(), static_cast<std::uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
}

} // namespace
