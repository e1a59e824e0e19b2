/*
 * Tests parsing of sysfs processor lists and building of ProcessorCore entries from a fake sysfs
 * tree. Each entry is one physical core: its group, its efficiency class and a mask of its online
 * sibling processors. A processor number maps to group number / 64 and bit number % 64. Classes
 * are ranked by capacity, or by the hybrid core and atom lists when these exist.
 */
#include "quorvan/system/ProcessorTopology.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <map>

namespace quorvan::system {

// Lets gtest print cores in failure messages, with the mask in hex.
void PrintTo(const ProcessorCore& core, std::ostream* os) {
  *os << "{group " << core.group << ", class " << int(core.efficiencyClass) << ", mask 0x"
      << std::hex << core.mask << std::dec << "}";
}

namespace {

TEST(ProcessorListTest, ParsesSysfsLists) {
  using List = std::vector<std::uint32_t>;
  struct Case {
    const char* text;
    std::optional<List> processors;
  };
  // Ranges are expanded, duplicates merged and results sorted, and an empty text is a valid empty
  // list. Reversed ranges, empty elements, non-numbers, open ranges, a leading minus and oversized
  // ranges are all refused.
  const Case cases[] = {
      {"0\n", List{0}},           {"0-3,8,10-11\n", List{0, 1, 2, 3, 8, 10, 11}},
      {"5,1-2,2", List{1, 2, 5}}, {"", List{}},
      {"3-1", std::nullopt},      {"1,,2", std::nullopt},
      {"a", std::nullopt},        {"0-", std::nullopt},
      {"-1", std::nullopt},       {"0-99999999", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseProcessorList(c.text), c.processors) << '"' << c.text << '"';
}

// A fake sysfs tree: the online list, then per processor its siblings and,
// when given, its capacity.
class ProcessorCoresTest : public ::testing::Test {
protected:
  void Online(const std::string& list) { mTree.Write("devices/system/cpu/online", list + "\n"); }
  // A capacity of -1 means no cpu_capacity file is written.
  void Cpu(std::uint32_t cpu, const std::string& siblings, int capacity = -1) {
    std::string folder = "devices/system/cpu/cpu" + std::to_string(cpu);
    mTree.Write(folder + "/topology/thread_siblings_list", siblings + "\n");
    if (capacity >= 0)
      mTree.Write(folder + "/cpu_capacity", std::to_string(capacity) + "\n");
  }
  std::vector<ProcessorCore> Cores() const { return ReadProcessorCores(mTree.Root()); }

  systemtest::TempTree mTree;
};

TEST_F(ProcessorCoresTest, SiblingsMakeOneCoreOfOneClassWithoutCapacities) {
  Online("0-3");
  Cpu(0, "0,2");
  Cpu(1, "1,3");
  Cpu(2, "0,2");
  Cpu(3, "1,3");
  // Each sibling set becomes one core, even though two processors name it. Without capacities
  // every core is class 0.
  EXPECT_EQ(Cores(), (std::vector<ProcessorCore>{{0, 0, 0b0101}, {0, 0, 0b1010}}));
}

TEST_F(ProcessorCoresTest, OfflineSiblingsAndMissingTopologyAreLeftOut) {
  Online("0,2");
  Cpu(0, "0-1");
  mTree.Write("devices/system/cpu/cpu2/cpu_capacity", "1024\n");
  // Processor 1 is offline and drops out of the mask. Processor 2 has no topology file but still
  // forms a core of its own.
  EXPECT_EQ(Cores(), (std::vector<ProcessorCore>{{0, 0, 0b001}, {0, 0, 0b100}}));
}

TEST_F(ProcessorCoresTest, CapacitiesRankTheClasses) {
  Online("0-5");
  Cpu(0, "0", 1024);
  Cpu(1, "1", 1024);
  Cpu(2, "2", 512);
  Cpu(3, "3", 512);
  Cpu(4, "4", 160);
  Cpu(5, "5", 1024);
  // The distinct capacities 160, 512 and 1024 rank as classes 0, 1 and 2. The class is the rank,
  // not the value, and cores keep processor order.
  EXPECT_EQ(Cores(), (std::vector<ProcessorCore>{{0, 2, 1 << 0},
                                                 {0, 2, 1 << 1},
                                                 {0, 1, 1 << 2},
                                                 {0, 1, 1 << 3},
                                                 {0, 0, 1 << 4},
                                                 {0, 2, 1 << 5}}));
}

TEST_F(ProcessorCoresTest, APartialCapacityListCountsAsNone) {
  Online("0-1");
  Cpu(0, "0", 1024);
  Cpu(1, "1");
  // Capacities known for only some processors are ignored, so all cores are class 0.
  EXPECT_EQ(Cores(), (std::vector<ProcessorCore>{{0, 0, 1}, {0, 0, 2}}));
}

TEST_F(ProcessorCoresTest, IntelHybridListsWinOverCapacities) {
  Online("0-5");
  for (std::uint32_t cpu : {0u, 1u, 2u, 3u})
    Cpu(cpu, cpu < 2 ? "0-1" : "2-3", 1024);
  Cpu(4, "4", 1024);
  Cpu(5, "5", 1024);
  mTree.Write("devices/cpu_core/cpus", "0-3\n");
  mTree.Write("devices/cpu_atom/cpus", "4-5\n");
  // Processors on the cpu_core list are class 1 and those on the cpu_atom list are class 0,
  // although all capacities are equal.
  EXPECT_EQ(Cores(), (std::vector<ProcessorCore>{
                         {0, 1, 0b0011}, {0, 1, 0b1100}, {0, 0, 1 << 4}, {0, 0, 1 << 5}}));
}

TEST_F(ProcessorCoresTest, ProcessorsAbove63FormFurtherGroups) {
  Online("0,63-64,130");
  for (std::uint32_t cpu : {0u, 63u, 64u, 130u})
    Cpu(cpu, cpu == 63 || cpu == 64 ? "63-64" : std::to_string(cpu));
  EXPECT_EQ(
      Cores(),
      (std::vector<ProcessorCore>{
          {0, 0, 1}, {0, 0, std::uint64_t{1} << 63}, {1, 0, 1}, {2, 0, std::uint64_t{1} << 2}}));
}

TEST_F(ProcessorCoresTest, NoOnlineListMeansNoInformation) {
  Cpu(0, "0");
  // A missing or unparsable online list gives no cores at all.
  EXPECT_TRUE(Cores().empty());
  Online("garbage");
  EXPECT_TRUE(Cores().empty());
}

TEST(ProcessorCoresOfThisMachineTest, CoverEveryOnlineProcessorOnce) {
  std::vector<ProcessorCore> cores = ReadProcessorCores();
  ASSERT_FALSE(cores.empty());
  std::map<std::uint32_t, std::uint64_t> groups;
  for (const ProcessorCore& core : cores) {
    // No processor may appear in two cores, and the counted bits must match the online processor
    // count.
    EXPECT_EQ(groups[core.group] & core.mask, 0u);
    groups[core.group] |= core.mask;
  }
  int processors = 0;
  for (const auto& [group, mask] : groups)
    processors += __builtin_popcountll(mask);
  EXPECT_EQ(processors, sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace
} // namespace quorvan::system
