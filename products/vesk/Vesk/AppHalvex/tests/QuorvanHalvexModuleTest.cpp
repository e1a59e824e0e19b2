/*
 * Tests the QuorvanHalvex module's IsCurrentProcessOrphan and HasInternetConnection through Python
 * scripts that the probe runs. For the orphan case, a shell starts the probe in the background and
 * then exits, so the probe outlives its parent. The script writes its answers to a temporary file
 * and renames it into place, and the test polls for that file. The other tests run short -c
 * scripts through RunProbe and compare standard output.
 */
#include "PythonTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Waits for the parent given as the last argument to be gone, then asks
// with and without a running "Quorvan Index.exe" (in other letter case).
const char* const kOrphanScript = R"(
import os, shutil, subprocess, sys, time, QuorvanHalvex
open(os.path.join(sys.argv[1], 'started'), 'w').close()
parent = sys.argv[-1]
deadline = time.time() + 20
while os.path.exists('/proc/' + parent) and time.time() < deadline:
    time.sleep(0.01)
answers = [QuorvanHalvex.IsCurrentProcessOrphan()]
indexer = os.path.join(sys.argv[1], 'quorvan INDEX.EXE')
shutil.copy(shutil.which('sleep'), indexer)
child = subprocess.Popen([indexer, '30'])
time.sleep(0.2)
answers.append(QuorvanHalvex.IsCurrentProcessOrphan())
child.kill()
child.wait()
answers.append(QuorvanHalvex.IsCurrentProcessOrphan())
with open(os.path.join(sys.argv[1], 'answers.tmp'), 'w') as out:
    out.write(repr(answers))
os.rename(os.path.join(sys.argv[1], 'answers.tmp'), os.path.join(sys.argv[1], 'answers'))
)";

// The shell appends its own pid ("$$") as the last argument, and the script waits for /proc/<pid>
// to vanish. [True, False, True] means: orphan while no indexer runs, no orphan while a process
// named in a different letter case of "Quorvan Index.exe" runs, and orphan again once it is
// killed.
TEST(QuorvanHalvexModuleTest, AnOrphanHasLostItsParentAndSeesNoIndexer) {
  TTempDir dir;
  WriteTextFile(dir / "orphan.py", kOrphanScript);
  // The shell starts the probe in the background and ends once the script
  // runs; once the shell is reaped here, the probe's parent is gone.
  const TRunResult shell = RunProgram(
      "/bin/sh", {"sh", "-c",
                  "m=$1; shift; \"$@\" \"$$\" >/dev/null 2>&1 & i=0;"
                  " while [ ! -e \"$m\" ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done",
                  "sh", dir / "started", ProbePath(), "--", ProbePath(), dir / "orphan.py",
                  dir.Path().string()});
  // Exit 0 means the shell's loop of at most 3000 ten-millisecond waits ended, normally because
  // the "started" file appeared.
  ASSERT_EQ(shell.exitCode, 0) << Describe(shell);
  const std::string answers = dir / "answers";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  // The answers file exists only after the rename, so a half-written file is never read; this wait
  // has its own 40-second deadline.
  while (!std::filesystem::exists(answers) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadTextFile(answers), "[True, False, True]");
}

TEST(QuorvanHalvexModuleTest, WithItsParentRunningAProcessIsNoOrphan) {
  const TRunResult run =
      RunProbe({}, {"-c", "import QuorvanHalvex as q; print(q.IsCurrentProcessOrphan(),"
                          " type(q.HasInternetConnection()).__name__)"});
  // The test process, the probe's parent, is still alive, so the answer is False.
  // HasInternetConnection depends on the network, so only its result type is checked.
  EXPECT_EQ(run.out, "False bool\n") << Describe(run);
}

// Both functions take no arguments, so calling either with one must raise TypeError and nothing
// else.
TEST(QuorvanHalvexModuleTest, ArgumentsAreRefused) {
  const TRunResult run =
      RunProbe({}, {"-c", "import QuorvanHalvex as q\n"
                          "for f in (q.HasInternetConnection, q.IsCurrentProcessOrphan):\n"
                          "    try:\n"
                          "        f(1)\n"
                          "    except TypeError:\n"
                          "        print('TypeError')\n"});
  EXPECT_EQ(run.out, "TypeError\nTypeError\n") << Describe(run);
}

} // namespace
