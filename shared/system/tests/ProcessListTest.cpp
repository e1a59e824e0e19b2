/*
 * Tests process listing against a fake proc tree. A process's name is the last part of its exe
 * link target. The " (deleted)" suffix is dropped only when the target does not exist. Otherwise
 * the name is the base name of argv[0] from cmdline, and otherwise empty. Only all-digit folders
 * count as processes.
 */
#include "quorvan/system/ProcessList.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

namespace quorvan::system {
namespace {

using namespace std::string_literals;

TEST(ProcessListTest, NamesFollowTheExecutableElseArgvZero) {
  systemtest::TempTree proc;
  proc.Write("kept (deleted)", "");
  // The name keeps its spaces and extension.
  proc.Symlink("100/exe", "/usr/bin/Quorvan Index.exe");
  proc.Symlink("101/exe", "/gone/tool (deleted)");
  // The target exists and really ends in " (deleted)", so the suffix stays.
  proc.Symlink("102/exe", proc.Path("kept (deleted)"));
  proc.Write("103/cmdline", "/opt/app/runner\0--flag\0"s);
  proc.Write("104/cmdline", "plain\0"s);
  proc.Write("105/cmdline", "");
  // A status Name line is not used; with no exe and no cmdline the name is empty.
  proc.Write("106/status", "Name:\tvanished\n");
  proc.Write("net/dev", "");
  proc.Write("12a/cmdline", "not a process\0"s);
  // The self link and the net and 12a folders are not listed, so seven processes remain.
  proc.Symlink("self", "100");

  struct Case {
    std::uint32_t id;
    const char* name;
  };
  const Case cases[] = {{100, "Quorvan Index.exe"},
                        {101, "tool"},
                        {102, "kept (deleted)"},
                        {103, "runner"},
                        {104, "plain"},
                        {105, ""},
                        {106, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(ProcessName(c.id, proc.Root()), c.name) << c.id;

  auto processes = ListProcesses(proc.Root());
  ASSERT_TRUE(processes);
  // Sorted by id so the list can be compared with the cases in order.
  std::sort(processes->begin(), processes->end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.id < b.id; });
  ASSERT_EQ(processes->size(), std::size(cases));
  for (std::size_t i = 0; i < processes->size(); ++i) {
    EXPECT_EQ((*processes)[i].id, cases[i].id);
    EXPECT_EQ((*processes)[i].name, cases[i].name);
  }
  auto ids = ListProcessIds(proc.Root());
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), std::size(cases));
}

TEST(ProcessListTest, AFolderThatCannotBeListedGivesNoSnapshot) {
  // A root that cannot be listed gives no result at all, rather than an empty list.
  EXPECT_FALSE(ListProcessIds("/nonexistent/proc"));
  EXPECT_FALSE(ListProcesses("/nonexistent/proc"));
}

TEST(ProcessListTest, ThisProcessIsListedUnderItsExecutableName) {
  EXPECT_EQ(CurrentProcessId(), static_cast<std::uint32_t>(getpid()));
  auto processes = ListProcesses();
  ASSERT_TRUE(processes);
  auto self = std::find_if(processes->begin(), processes->end(),
                           [](const ProcessEntry& p) { return p.id == CurrentProcessId(); });
  ASSERT_NE(self, processes->end());
  // The executable name of this test binary.
  EXPECT_EQ(self->name, "quorvan_system_tests");
  EXPECT_EQ(StartupParentProcessId(), static_cast<std::uint32_t>(getppid()));
}

} // namespace
} // namespace quorvan::system
