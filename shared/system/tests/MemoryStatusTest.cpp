/*
 * Tests the machine's memory totals and this process's memory figures. Process figures are also
 * read from a fake status file in a temporary tree, where a missing or broken line makes the whole
 * read fail.
 */
#include "quorvan/system/MemoryStatus.h"

#include "TempTree.h"

#include <gtest/gtest.h>

namespace quorvan::system {
namespace {

TEST(MemoryStatusTest, TotalsOfThisMachine) {
  MemoryTotals totals;
  ASSERT_TRUE(ReadMemoryTotals(totals));
  EXPECT_GT(totals.physical, 0u);
  // More than 2^32 bytes of address space, so this is a 64-bit process.
  EXPECT_GT(totals.addressSpace, std::uint64_t{1} << 32);
}

TEST(MemoryStatusTest, ThisProcessUsesSomeMemory) {
  ProcessMemory memory;
  ASSERT_TRUE(ReadProcessMemory(memory));
  EXPECT_GT(memory.workingSet, 0u);
  EXPECT_GE(memory.usedAddressSpace, memory.workingSet);
  EXPECT_GT(memory.privateBytes, 0u);
}

TEST(MemoryStatusTest, FiguresComeFromTheStatusLines) {
  systemtest::TempTree tree;
  const std::string full = "Name:\tx\nVmPeak:\t  9 kB\nVmSize:\t  8000 kB\nVmRSS:\t  300 kB\n"
                           "VmData:\t  1000 kB\nVmStk:\t  132 kB\n";
  ProcessMemory memory;
  ASSERT_TRUE(ReadProcessMemory(memory, tree.Write("status", full)));
  // kB figures are multiplied by 1024. VmRSS gives workingSet, VmSize gives usedAddressSpace, and
  // VmData plus VmStk (1000 + 132 = 1132 kB) gives privateBytes. VmPeak is not used.
  EXPECT_EQ(memory.workingSet, 300u * 1024);
  EXPECT_EQ(memory.usedAddressSpace, 8000u * 1024);
  EXPECT_EQ(memory.privateBytes, 1132u * 1024);

  // Kernel threads have no Vm lines; a broken figure counts as missing.
  for (const char* status :
       {"Name:\tkthreadd\n", "VmSize: 1 kB\nVmRSS: x kB\nVmData: 1 kB\nVmStk: 1 kB\n"})
    EXPECT_FALSE(ReadProcessMemory(memory, tree.Write("status", status))) << status;
  // A status file that does not exist also fails.
  EXPECT_FALSE(ReadProcessMemory(memory, tree.Path("missing")));
}

} // namespace
} // namespace quorvan::system
