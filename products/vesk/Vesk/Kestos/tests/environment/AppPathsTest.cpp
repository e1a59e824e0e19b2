/*
 * Tests where the program finds itself and its folders. SExecutablePath and SExecutableFolder give
 * the running binary, SFindDevelopmentRoot searches upward from a path for a checkout root, and
 * SFindInstallationResources finds a Resources folder for an installed program. Answers that
 * depend on where the binary lies are checked by running it from elsewhere. The test binary is
 * hard-linked or copied into a prepared tree and started with a filter that runs only the disabled
 * report test. Its "apppaths." lines are read back into a name-to-value map. The fixture's root
 * has its links resolved, so its paths compare equal to the executable path, which is resolved
 * too.
 */
#include "Kestos/environment/AppPaths.h"

#include "quorvan/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using quorvan::filesystem::path;

// Shared by the report test and RunReport: the filter that selects the report, and the prefix that
// tells its lines apart from the test framework's own output.
constexpr const char* kReportTest = "AppPathsReport.DISABLED_Print";
constexpr const char* kReportPrefix = "apppaths.";

// Run from another place by the tests below: prints what the functions
// answer for the program as it lies there.
TEST(AppPathsReport, DISABLED_Print) {
  // Prints each answer as prefix, name, '=' and value, one per line, flushed before the child
  // exits.
  const path executable = SExecutablePath();
  std::cout << kReportPrefix << "exe=" << executable.string() << "\n"
            << kReportPrefix << "folder=" << SExecutableFolder().string() << "\n"
            << kReportPrefix << "root=" << SFindDevelopmentRoot(executable).string() << "\n"
            << kReportPrefix << "resources=" << SFindInstallationResources(executable).string()
            << "\n"
            << std::flush;
}

// The Linux link /proc/self/exe names the running binary.
std::string SelfPath() {
  return stdfs::read_symlink("/proc/self/exe").string();
}

// Puts this test program at \p name in the folder \p dir: a hard link where
// the file system allows one, else a copy.
bool PlaceProgram(int dir, const std::string& name) {
  // A hard link is tried first. If it fails, the bytes are copied into a new executable file,
  // where O_EXCL refuses an existing name. The copy ends at the end of input, and any read error
  // or short write makes the answer false.
  const std::string self = SelfPath();
  if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), 0) == 0)
    return true;
  const int in = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  bool copied = in >= 0 && out >= 0;
  char buffer[1 << 16];
  for (ssize_t n; copied && (n = ::read(in, buffer, sizeof buffer)) != 0;)
    copied = n > 0 && ::write(out, buffer, static_cast<size_t>(n)) == n;
  if (in >= 0)
    ::close(in);
  if (out >= 0)
    ::close(out);
  return copied;
}

// Runs the program \p command (relative to the folder \p dir) as the report
// test and answers its values by name.
std::map<std::string, std::string> RunReport(int dir, const std::string& command) {
  std::map<std::string, std::string> values;
  // The command becomes argv[0]. The flags enable disabled tests but filter down to the report
  // alone.
  std::vector<std::string> args{command, "--gtest_also_run_disabled_tests",
                                std::string("--gtest_filter=") + kReportTest};
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Both pipe ends are close-on-exec, but dup2 makes a standard output without that flag, so the
  // child's stdout survives execv. In the child, 126 means the folder or redirection setup failed,
  // and 127 means execv returned.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return values;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::fchdir(dir) != 0 || ::dup2(out[1], STDOUT_FILENO) < 0)
      ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent closed its write end just above, so read returns 0 once the child exits instead of
  // waiting forever.
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (child > 0)
    ::waitpid(child, &status, 0);
  // A failed fork, a signal or a nonzero exit fails the test, and the child's output is shown.
  EXPECT_TRUE(child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

  std::istringstream lines(text);
  // Only prefixed lines count. The name ends at the first '=', so a value may itself contain '='.
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(kReportPrefix))
      continue;
    line.erase(0, std::char_traits<char>::length(kReportPrefix));
    const std::size_t equals = line.find('=');
    values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

class AppPathsTest : public ::testing::Test {
protected:
  // The executable's path has its links resolved; so has the root.
  AppPathsTest() : mRoot(stdfs::canonical(mFolder.Root())) {}

  // Creates the folder chain below the root and answers its full path.
  stdfs::path Make(const std::string& folder) const {
    stdfs::create_directories(mRoot / folder);
    return mRoot / folder;
  }
  // Converts between the two path types by their text.
  static path Path(const stdfs::path& p) { return path(p.string()); }

  // Runs this program placed as \p file below the root.
  std::map<std::string, std::string> RunPlacedAt(const std::string& file) const {
    // The program is placed through a descriptor of its target folder and run by its absolute
    // path. If the folder or the placing fails, the map stays empty.
    const stdfs::path target = mRoot / file;
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(dir, 0);
    std::map<std::string, std::string> values;
    if (dir >= 0 && PlaceProgram(dir, target.filename().string()))
      values = RunReport(dir, target.string());
    ::close(dir);
    return values;
  }

  quorvan::testing::TempFolder mFolder{"apppaths"};
  stdfs::path mRoot;
};

// The answer must be absolute and name the same file, by inode and device, as /proc/self/exe. The
// folder must be its parent.
TEST_F(AppPathsTest, TheRunningExecutable) {
  const path executable = SExecutablePath();
  ASSERT_TRUE(executable.is_absolute()) << executable.string();
  struct stat named {};
  struct stat running {};
  ASSERT_EQ(::stat(executable.string().c_str(), &named), 0);
  ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
  EXPECT_EQ(named.st_ino, running.st_ino);
  EXPECT_EQ(named.st_dev, running.st_dev);
  EXPECT_EQ(SExecutableFolder(), executable.parent_path());
}

// HALVEX_SOURCE_ROOT comes from the build. The root found from the tests folder must contain both
// marker folders and be a proper prefix of that start.
TEST_F(AppPathsTest, DevelopmentRootOfThisCheckout) {
  const path source(std::string(HALVEX_SOURCE_ROOT) + "/products/vesk/Vesk/Kestos/tests");
  ASSERT_TRUE(source.is_absolute());
  const path root = SFindDevelopmentRoot(source);
  ASSERT_FALSE(root.empty());
  EXPECT_TRUE(stdfs::is_directory(stdfs::path(root.string()) / "build_system_extensions"));
  EXPECT_TRUE(stdfs::is_directory(stdfs::path(root.string()) / "products"));
  EXPECT_TRUE(source.string().starts_with(root.string() + "/"));
  // A build below the checkout finds the checkout from the program as well.
  const path executable = SExecutablePath();
  if (executable.string().starts_with(root.string() + "/")) {
    EXPECT_EQ(SFindDevelopmentRoot(executable), root);
  }
}

// "half" has build_system_extensions as a plain file, so no root is found there. "." and ".."
// parts and a trailing slash are normalised away. An empty, "/", missing or relative start gives
// an empty answer.
TEST_F(AppPathsTest, DevelopmentRootSearch) {
  Make("checkout/build_system_extensions");
  const stdfs::path bin = Make("checkout/products/vesk/bin");
  std::ofstream(bin / "halvex") << "x";
  Make("half/products/bin");
  std::ofstream(mRoot / "half/build_system_extensions") << "a file, not a folder";

  const path checkout = Path(mRoot / "checkout");
  const struct {
    path start;
    path root;
  } cases[] = {
      {Path(bin / "halvex"), checkout},
      {Path(bin), checkout},
      {checkout, checkout},
      {Path(mRoot / "checkout/products/.."), checkout},
      {Path(mRoot / "checkout/products/vesk/./bin/"), checkout},
      {Path(mRoot / "half/products/bin"), path()},
      {Path(mRoot / "missing/products"), path()},
      {path(), path()},
      {path("/"), path()},
      {path("relative/name"), path()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SFindDevelopmentRoot(c.start).string(), c.root.string()) << c.start.string();
}

// From Program/halvex and from Apps/Vesk the answer is Apps/Vesk/Resources. From Lonely/bin it
// stays empty, although Lonely/Resources exists.
TEST_F(AppPathsTest, InstallationResourcesSearch) {
  const stdfs::path program = Make("Apps/Vesk/Program");
  Make("Apps/Vesk/Resources");
  std::ofstream(program / "halvex") << "x";
  Make("Lonely/Resources");
  Make("Lonely/bin");

  const struct {
    path start;
    path resources;
  } cases[] = {
      {Path(program / "halvex"), Path(mRoot / "Apps/Vesk/Resources")},
      {Path(mRoot / "Apps/Vesk"), Path(mRoot / "Apps/Vesk/Resources")},
      // Not normalised, unlike the development root.
      {Path(program / ".."), Path(program / "../Resources")},
      {Path(mRoot / "Lonely/bin"), path()},
      {path(), path()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SFindInstallationResources(c.start).string(), c.resources.string())
        << c.start.string();
}

// The exe path reported is the placed file's path, and from there the checkout root is found,
// while no installation resources are.
TEST_F(AppPathsTest, ProgramCopiedIntoACheckout) {
  Make("checkout/build_system_extensions");
  Make("checkout/products/vesk/bin");
  std::map<std::string, std::string> values = RunPlacedAt("checkout/products/vesk/bin/halvex");
  EXPECT_EQ(values["exe"], (mRoot / "checkout/products/vesk/bin/halvex").string());
  EXPECT_EQ(values["folder"], (mRoot / "checkout/products/vesk/bin").string());
  EXPECT_EQ(values["root"], (mRoot / "checkout").string());
  EXPECT_EQ(values["resources"], "");
}

// Here the reverse holds: resources are found, no development root is.
TEST_F(AppPathsTest, ProgramInAnInstallation) {
  Make("Vesk/Program");
  Make("Vesk/Resources");
  std::map<std::string, std::string> values = RunPlacedAt("Vesk/Program/halvex");
  EXPECT_EQ(values["exe"], (mRoot / "Vesk/Program/halvex").string());
  EXPECT_EQ(values["resources"], (mRoot / "Vesk/Resources").string());
  EXPECT_EQ(values["root"], "");
}

// Builds folders below the root, by descriptors, so that the program's
// full path has exactly \p length bytes; answers the innermost folder.
int MakeDeepFolder(const stdfs::path& root, std::size_t length, const std::string& program) {
  // `rest` is what remains for folders after the root, the separator before the program, and the
  // program name. Each folder costs take-1 letters plus its separator. Example: length 500 and a
  // 40-byte root give rest 500-40-1-6 = 453. That becomes folders of 201, 201 and 51 bytes, so
  // root + 453 + "/halvex" is exactly 500.
  std::size_t rest = length - root.string().size() - 1 - program.size();
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (char letter = 'a'; dir >= 0 && rest > 0; ++letter) {
    // Each folder costs its name and one separator; never leave a single
    // byte, which no name could take.
    std::size_t take = std::min<std::size_t>(rest, 201);
    // With rest 202, take 201 would leave 1, so take becomes 200 and the last folder gets 2 bytes:
    // one letter and its separator.
    if (rest - take == 1)
      --take;
    const std::string name(take - 1, letter);
    const int inner = ::mkdirat(dir, name.c_str(), 0700) == 0
                          ? ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : -1;
    ::close(dir);
    dir = inner;
    rest -= take;
  }
  return dir;
}

// The program is run as "./halvex" from its deep folder, since the full path may be too long to
// hand to execv. At PATH_MAX-1 bytes the path still fits with its terminating null and is reported
// whole. At PATH_MAX, exe and folder come back empty.
TEST_F(AppPathsTest, PathLimit) {
  const std::string program = "halvex";
  for (std::size_t length : {std::size_t(PATH_MAX - 1), std::size_t(PATH_MAX)}) {
    SCOPED_TRACE(length);
    const stdfs::path base = Make(std::to_string(length));
    const int dir = MakeDeepFolder(base, length, program);
    ASSERT_GE(dir, 0);
    ASSERT_TRUE(PlaceProgram(dir, program));
    std::map<std::string, std::string> values = RunReport(dir, "./" + program);
    ::close(dir);
    ASSERT_EQ(values.count("exe"), 1u);
    if (length < PATH_MAX) {
      EXPECT_EQ(values["exe"].size(), length);
      EXPECT_TRUE(values["exe"].starts_with(base.string() + "/"));
      EXPECT_TRUE(values["exe"].ends_with("/" + program));
    } else {
      EXPECT_EQ(values["exe"], "");
      EXPECT_EQ(values["folder"], "");
    }
  }
}

} // namespace
