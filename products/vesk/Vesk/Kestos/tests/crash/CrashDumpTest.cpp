/*
 * Tests the crash-dump functions: deleting empty dump files, naming the dump after the full
 * identifier and the local time, and, in death-test children, arming dumps and writing them on
 * faults. The children are re-runs of the test binary, so TSharedFolder publishes its temporary
 * folder in an environment variable, and a child's fixture reuses that folder instead of making
 * its own. The parent creates the starting files, the child installs the handlers and faults, and
 * the parent then inspects what the child left in the folder.
 */
#include "Kestos/crash/CrashDump.h"

#include "crash/CrashDumpFiles.h"
#include "crash/CrashTestSupport.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using crashtest::kFatalLine;
using crashtest::PrepareChild;

// A temporary folder that a death test's child shares with its parent: the
// child runs the test again from the start, and finds the parent's folder
// in the environment.
class TSharedFolder {
public:
  // The parent sets this variable and the re-run child reads it; both use the same name.
  static constexpr const char* kVariable = "HALVEX_CRASH_TEST_FOLDER";

  // A process that inherits the variable is a child: it uses the parent's folder and owns nothing.
  // Otherwise a TempDir is created and its path, ending in a separator because it is joined with
  // "", is published with overwrite on.
  TSharedFolder() {
    if (const char* inherited = std::getenv(kVariable)) {
      mPath = inherited;
      return;
    }
    mOwned.emplace();
    mPath = mOwned->file("");
    ::setenv(kVariable, mPath.c_str(), 1);
  }
  // Only the owner unsets the variable, so a child never removes it from under the parent; the
  // owned TempDir then removes the folder with all its files.
  ~TSharedFolder() {
    if (mOwned)
      ::unsetenv(kVariable);
  }
  // Copying would give two owners, each unsetting the variable and removing the folder.
  TSharedFolder(const TSharedFolder&) = delete;
  TSharedFolder& operator=(const TSharedFolder&) = delete;

  std::string file(const std::string& name) const { return (stdfs::path(mPath) / name).string(); }

private:
  // Engaged only in the process that created the folder.
  std::optional<logtest::TempDir> mOwned;
  std::string mPath;
};

class CrashDumpTest : public testing::Test {
protected:
  // The threadsafe style re-executes the binary for each death test, which is why the folder must
  // be found through the environment.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Parent folders are created first so names like "sub/deep.dmp" work; with the default bytes the
  // file is empty. Returns the full path.
  std::string Make(const std::string& name, const std::string& bytes = "") {
    const std::string file = mDir.file(name);
    stdfs::create_directories(stdfs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  bool Exists(const std::string& name) const { return stdfs::exists(mDir.file(name)); }
  // The folder in the path type taken by the code under test.
  quorvan::filesystem::path Folder() const { return quorvan::filesystem::path(mDir.file("")); }

  // The names of the files directly in the folder.
  std::vector<std::string> Files() const {
    // Only regular files directly in the folder are listed, without descending, so subfolders and
    // their files never appear.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(mDir.file("")))
      if (entry.is_regular_file())
        names.push_back(entry.path().filename().string());
    // Sorted so expectations can be written in a fixed order.
    std::sort(names.begin(), names.end());
    return names;
  }

  TSharedFolder mDir;
};

// Expects only empty files with a ".dmp" extension in any letter case to go: a.dmp and B.DMP are
// removed, kept.dmp stays because it has bytes, other extensions stay, sub/deep.dmp is not
// reached, and a folder named folder.dmp is left. No line is logged.
TEST_F(CrashDumpTest, OnlyEmptyCrashLogsOfTheFolderItselfAreDeleted) {
  Make("a.dmp");
  Make("B.DMP");
  Make("kept.dmp", "dump");
  Make("notes.txt");
  Make("noext");
  Make("sub/deep.dmp");
  stdfs::create_directory(mDir.file("folder.dmp"));
  logtest::CapturedLines lines;

  SDeleteEmptyCrashDumps(Folder());
  EXPECT_EQ(Files(), (std::vector<std::string>{"kept.dmp", "noext", "notes.txt"}));
  EXPECT_TRUE(Exists("sub/deep.dmp"));
  EXPECT_TRUE(Exists("folder.dmp"));
  EXPECT_TRUE(lines.Lines().empty());
}

// A missing folder gives exactly one warning line; comparing rfind at position 0 with 0 checks
// only the start of the line.
TEST_F(CrashDumpTest, MissingFolderIsReportedOnce) {
  logtest::CapturedLines lines;
  SDeleteEmptyCrashDumps(quorvan::filesystem::path(mDir.file("missing")));
  const std::vector<std::string> got = lines.Lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("warning: Vesk: While deleting empty crash dump files an error "
                         "occurred: No such file or directory",
                         0),
            0u)
      << got[0];
}

// Missing entries sit before and between real files, yet a.dmp and c.dmp are still removed and the
// non-empty b.dmp stays; the returned code reports the missing files.
TEST_F(CrashDumpTest, OneFailedFileDoesNotKeepTheOthers) {
  namespace fs = quorvan::filesystem;
  const std::vector<fs::path> files = {
      fs::path(mDir.file("vanished.dmp")), fs::path(Make("a.dmp")), fs::path(Make("b.dmp", "x")),
      fs::path(mDir.file("also-vanished.dmp")), fs::path(Make("c.dmp"))};
  const std::error_code error = SRemoveEmptyFiles(files);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(Files(), (std::vector<std::string>{"b.dmp"}));
}

// "#" stands for a digit, every other character for itself.
bool HasShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size())
    return false;
  for (std::size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
      return false;
  return true;
}

// App info is switched to "Vesk" only while the path and identifier are made, and restored before
// any assertion can stop the test.
TEST_F(CrashDumpTest, PathIsTheFullIdentifierAndTheLocalTime) {
  const TAppInfo saved = SGetAppInfo();
  SSetAppInfo(TAppInfo("Vesk", "12.0"));
  SMakeCrashDumpPath(Folder());
  const std::string identifier = SGetFullIdentifier();
  SSetAppInfo(saved);
  const stdfs::path made(SCrashDumpPath().string());
  // mDir.file("") ends in a separator, so its parent_path is the folder itself; the dump must lie
  // directly in it.
  EXPECT_EQ(made.parent_path(), stdfs::path(mDir.file("")).parent_path());
  const std::string name = made.filename().string();
  ASSERT_EQ(name.rfind(identifier + "_", 0), 0u) << name;
  // The substring starts at the "_" already matched above, followed by the local time fields and
  // the ".dmp" extension.
  EXPECT_TRUE(HasShape(name.substr(identifier.size()), "_####_##_##__##_##_##.dmp")) << name;
}

// The host application in a child process: dumps are armed in the folder.
class HostCrashDumpTest : public CrashDumpTest {
protected:
  // Changes the process's app info and handlers, so it is called only inside a death-test child.
  void InstallAsHost() {
    PrepareChild(TAppInfo::kHostName);
    SInstallCrashHandlers(Folder());
  }

  // The one dump file of the folder, read whole.
  std::string OnlyDump() {
    const std::vector<std::string> files = Files();
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : logtest::readFile(mDir.file(files[0]));
  }
};

// The child exits 0 only when dumps are armed with the basic type, and "^$" demands that it writes
// nothing to standard error. Back in the parent, the empty old file is gone, the non-empty one
// stays, and the other remaining file is a new, empty "Vesk_" dump.
TEST_F(HostCrashDumpTest, ArmingDeletesOldEmptyDumpsAndCreatesAnEmptyOne) {
  Make("Vesk_old.dmp");
  Make("Vesk_crashed.dmp", "dump");
  EXPECT_EXIT(
      {
        InstallAsHost();
        ::_exit(SCrashDumpsArmed() && SCrashDumpType() == kBasicCrashDump ? 0 : 2);
      },
      testing::ExitedWithCode(0), "^$");
  const std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1], "Vesk_crashed.dmp");
  EXPECT_EQ(files[0].rfind("Vesk_", 0), 0u);
  EXPECT_EQ(stdfs::file_size(mDir.file(files[0])), 0u);
}

// Each fault must exit with code 1 after exactly the exception line and the fatal line, and leave
// a dump holding a header, the exception code and name, registers, a backtrace, a memory map and a
// one-byte user stream.
TEST_F(HostCrashDumpTest, FaultWritesTheDumpThenReports) {
  const struct {
    void (*fault)();
    const char* name;
    const char* line;
  } cases[] = {
      {&crashtest::DereferenceNull, "EXCEPTION_ACCESS_VIOLATION",
       "dev: error: Windows Exception: EXCEPTION_ACCESS_VIOLATION\n"},
      {&crashtest::DivideByZero, "EXCEPTION_INT_DIVIDE_BY_ZERO",
       "dev: error: Windows Exception: EXCEPTION_INT_DIVIDE_BY_ZERO\n"},
  };
  for (const auto& c : cases) {
    // Emptying the folder before each case makes OnlyDump see just this case's dump.
    stdfs::remove_all(mDir.file(""));
    stdfs::create_directory(mDir.file(""));
    EXPECT_EXIT(
        {
          InstallAsHost();
          c.fault();
        },
        testing::ExitedWithCode(1), std::string("^") + c.line + kFatalLine + "$");
    const std::string dump = OnlyDump();
    EXPECT_EQ(dump.rfind("Halvex crash dump 1\n", 0), 0u);
    EXPECT_NE(dump.find(std::string("exception: 0x") + "00000000c00000"), std::string::npos);
    EXPECT_NE(dump.find(c.name), std::string::npos);
    EXPECT_NE(dump.find("registers:\n"), std::string::npos);
    EXPECT_NE(dump.find("backtrace: "), std::string::npos);
    EXPECT_NE(dump.find("memory map:\n"), std::string::npos);
    EXPECT_NE(dump.find("user stream 0x0000000000010007: 1 bytes\n"), std::string::npos);
  }
}

// TConcrete's base constructor calls the pure Hook through the table, which ends the child with
// code 1; the dump records no exception code.
TEST_F(HostCrashDumpTest, PureVirtualCallDumpsThroughTheFatalPath) {
  EXPECT_EXIT(
      {
        InstallAsHost();
        crashtest::TConcrete object;
      },
      testing::ExitedWithCode(1), "Pure virtual call");
  const std::string dump = OnlyDump();
  EXPECT_NE(dump.find("exception: none\n"), std::string::npos);
  EXPECT_NE(dump.find("backtrace: "), std::string::npos);
}

// The dump written explicitly before the access violation is the one left: it says "exception:
// none" and does not name the later fault, although the fault is still reported.
TEST_F(HostCrashDumpTest, FirstDumpStays) {
  EXPECT_EXIT(
      {
        InstallAsHost();
        SWriteCrashDump(nullptr);
        crashtest::DereferenceNull();
      },
      testing::ExitedWithCode(1), "EXCEPTION_ACCESS_VIOLATION");
  const std::string dump = OnlyDump();
  EXPECT_NE(dump.find("exception: none\n"), std::string::npos);
  EXPECT_EQ(dump.find("EXCEPTION_ACCESS_VIOLATION"), std::string::npos);
}

// The handler is given the illegal-instruction code, which the code table marks as no crash, and
// the file must stay empty; after SForceCrashDump it must have bytes, and exit 0 also needs
// SIsCrashException to accept that code once forced.
TEST_F(HostCrashDumpTest, VectoredHandlerDumpsCrashCodesOrWhenForced) {
  EXPECT_EXIT(
      {
        InstallAsHost();
        const auto size = [] {
          // Zero-initialised, so a failed stat reads as size 0.
          struct stat info {};
          ::stat(SCrashDumpPath().string().c_str(), &info);
          return info.st_size;
        };
        TCrashContext context;
        context.mCode = kExceptionIllegalInstruction;
        SCrashVectoredHandler(context);
        const bool quietForOthers = size() == 0;
        SForceCrashDump();
        ::_exit(quietForOthers && size() > 0 && SIsCrashException(kExceptionIllegalInstruction)
                    ? 0
                    : 2);
      },
      testing::ExitedWithCode(0), "^$");
}

// Under the name "Halvex" the fault is still reported, but no dump file appears in the folder.
TEST_F(HostCrashDumpTest, OtherProgramsMakeNoDumpFile) {
  EXPECT_EXIT(
      {
        PrepareChild("Halvex");
        SInstallCrashHandlers(Folder());
        crashtest::DereferenceNull();
      },
      testing::ExitedWithCode(1), "EXCEPTION_ACCESS_VIOLATION");
  EXPECT_TRUE(Files().empty());
}

} // namespace
