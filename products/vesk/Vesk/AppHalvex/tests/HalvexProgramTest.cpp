/*
 * Runs the built program as a child process with a controlled environment, from a copy placed
 * inside a temporary development tree. The tests check the exit code, the arguments and sys.path a
 * script sees, where the log goes and what it holds, reported option problems, the sqlite library
 * shared with the interpreter, and one exchange with a real IPC peer. Scripts write their results
 * to report.txt beside themselves, and the tests read that file back. The development copy is made
 * once per test process and shared; each test gets its own home and scripts folders.
 */
#include "AppHalvex/IpcEventMessage.h"
#include "AppHalvex/PythonSearchPath.h"

#include "IpcTestSupport.h"
#include "PythonTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Results go to a file: in a development tree the program's standard output
// also carries log lines.
const char* const kReportScript = R"(
import os, sys
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'report.txt'), 'w') as out:
    out.write(repr(sys.argv) + '\n' + repr(sys.path) + '\n')
)";

// The program in a development tree wherever the build folder lies: a copy
// below a temporary tree whose entries link to the checkout's. The program
// finds its tree only above itself; the tree's links are removed, never
// followed, with it.
class TDevelopmentCopy {
public:
  // Root is the resolved path of the temporary tree, with any symlinks in its path resolved.
  TDevelopmentCopy() : mRoot(fs::canonical(mTree.Path())) {
    // Each top-level entry of the checkout becomes a symlink, so the copy sees the same sources
    // without copying them.
    for (const fs::directory_entry& entry : fs::directory_iterator(HALVEX_SOURCE_ROOT))
      fs::create_symlink(entry.path(), mRoot / entry.path().filename());
    fs::create_directories(fs::path(Program()).parent_path());
    std::error_code linkError;
    // A hard link is tried first; if it fails, for example across file systems, the program is
    // copied.
    fs::create_hard_link(HALVEX_PROGRAM, Program(), linkError);
    if (linkError)
      fs::copy_file(HALVEX_PROGRAM, Program());
  }
  const fs::path& Root() const { return mRoot; }
  // The program sits one folder below the root, in copied-build.
  std::string Program() const { return (mRoot / "copied-build/halvex").string(); }

private:
  TTempDir mTree;
  fs::path mRoot;
};

const TDevelopmentCopy& DevelopmentCopy() {
  // Made on first use and kept for the whole test process, shared by every test.
  static const TDevelopmentCopy copy;
  return copy;
}

class HalvexProgramTest : public testing::Test {
protected:
  // HOME and the XDG folders in the temporary folder, no options files.
  TEnvChanges Environment() const {
    // Assigned values move the user folders into mHome. nullopt entries remove variables, so
    // outside options files and log settings do not reach the program.
    return {{"HOME", mHome / "home"},           {"XDG_CONFIG_HOME", mHome / "config"},
            {"XDG_DATA_HOME", mHome / "data"},  {"XDG_CACHE_HOME", mHome / "cache"},
            {"VESKDEBUGOPTIONS", std::nullopt}, {"ADDITIONALVESKDEBUGOPTIONS", std::nullopt},
            {"QVN_LOG_LEVEL", std::nullopt},    {"QVN_LOG_CATEGORIES", std::nullopt}};
  }

  TRunResult Run(std::vector<std::string> arguments, TEnvChanges changes = {},
                 const std::string& workingDirectory = std::string()) {
    const std::string program = DevelopmentCopy().Program();
    // The program path becomes argv[0].
    arguments.insert(arguments.begin(), program);
    TEnvChanges environment = Environment();
    // The caller's changes override or add to the base environment, name by name.
    for (const auto& [name, value] : changes)
      environment[name] = value;
    // Each run is limited to 60 seconds.
    return RunProgram(program, arguments, environment, std::chrono::seconds(60), workingDirectory);
  }

  // The log's lines that contain the text, each from the text on.
  static std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.find(text) != std::string::npos)
        found.push_back(line.substr(line.find(text)));
    return found;
  }

  std::string Script() {
    WriteTextFile(mScripts / "report.py", kReportScript);
    // Rewritten on each call, into this test's own scripts folder.
    return mScripts / "report.py";
  }

  // Every Halvex.txt below the folder.
  static std::vector<fs::path> LogFiles(const fs::path& folder) {
    std::vector<fs::path> logs;
    std::error_code ec;
    // An error ends the walk without notice; a missing folder gives an empty list.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec))
      if (it->path().filename() == "Halvex.txt")
        logs.push_back(it->path());
    return logs;
  }

  TTempDir mHome;
  TTempDir mScripts;
};

TEST_F(HalvexProgramTest, TheInterpretersExitCodeIsTheProcesss) {
  // SystemExit(3) gives exit code 3; an uncaught exception gives 1, with its traceback on stderr.
  EXPECT_EQ(Run({"-c", "raise SystemExit(3)"}).exitCode, 3);
  const TRunResult uncaught = Run({"-c", "raise ValueError('boom')"});
  EXPECT_EQ(uncaught.exitCode, 1) << Describe(uncaught);
  EXPECT_NE(uncaught.err.find("ValueError: boom"), std::string::npos) << Describe(uncaught);
}

TEST_F(HalvexProgramTest, TheScriptSeesTheFilteredArgumentsAndTheSearchPath) {
  const std::string script = Script();
  // Only the two-word "--crashpad-fd 7" is removed. The "=" form, the logging option and the UTF-8
  // argument reach the script unchanged.
  const TRunResult run = Run({script, "--crashpad-fd", "7", "-x", "--log.level", "warn",
                              "--crashpad-fd=9", "caf\xC3\xA9"});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  std::vector<std::string> packages;
  const fs::path python = DevelopmentCopy().Root() / "products/vesk/Vesk/AppHalvex/Python";
  // The expected packages are the non-hidden subfolders of the tree's Python folder, in sorted
  // order.
  for (const fs::directory_entry& entry : fs::directory_iterator(python))
    if (entry.is_directory() && entry.path().filename().string()[0] != '.')
      packages.push_back(entry.path().string());
  std::sort(packages.begin(), packages.end());

  const std::string report = ReadTextFile(mScripts / "report.txt");
  const std::string argv = report.substr(0, report.find('\n'));
  EXPECT_EQ(argv, "['" + script + "', '-x', '--log.level', 'warn', '--crashpad-fd=9', 'café']");
  const std::vector<std::string> stdlib = SSystemStandardLibraryPaths();
  // Expected sys.path: the script's folder, then the two standard library folders, then the
  // packages.
  std::string expectedPath =
      "['" + mScripts.Path().string() + "', '" + stdlib[0] + "', '" + stdlib[1] + "'";
  for (const std::string& package : packages)
    expectedPath += ", '" + package + "'";
  EXPECT_EQ(report.substr(report.find('\n') + 1), expectedPath + "]\n");
}

TEST_F(HalvexProgramTest, TheLogIsHalvexTxtInThePreferencesOrTheLogFilesDir) {
  ASSERT_EQ(Run({"-c", "pass"}).exitCode, 0);
  std::vector<fs::path> logs = LogFiles(mHome.Path());
  // A run with default settings makes exactly one Halvex.txt under home, in a folder named
  // Preferences.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].parent_path().filename(), "Preferences");
  const std::string log = ReadTextFile(logs[0].string());
  std::size_t at = 0;
  for (const char* line : {"Started: Halvex", "Init: Setup environment",
                           "Init: Version: ", "Init: OS: ", "Init: 64-bit Edition"}) {
    // Each search starts from the previous match, so the lines must appear in this order.
    at = log.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << " in order in\n" << log;
  }

  // -LogFilesDir, in an options file named by VESKDEBUGOPTIONS, moves the log into the given
  // folder.
  WriteTextFile(mScripts / "Options.txt", "-LogFilesDir=" + (mScripts / "logs") + "\n");
  ASSERT_EQ(Run({"-c", "pass"}, {{"VESKDEBUGOPTIONS", mScripts / "Options.txt"}}).exitCode, 0);
  logs = LogFiles(mScripts.Path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], fs::path(mScripts / "logs/Halvex.txt"));

  // A relative folder is taken from the current folder and made when missing.
  const TTempDir work;
  WriteTextFile(mScripts / "Options.txt", "-LogFilesDir=relogs/deeper\n");
  ASSERT_EQ(
      Run({"-c", "pass"}, {{"VESKDEBUGOPTIONS", mScripts / "Options.txt"}}, work.Path().string())
          .exitCode,
      0);
  EXPECT_EQ(LogFiles(work.Path()), std::vector<fs::path>{work.Path() / "relogs/deeper/Halvex.txt"});
  EXPECT_NE(ReadTextFile(work / "relogs/deeper/Halvex.txt").find("Started: "), std::string::npos);

  // An empty folder gives no log file anywhere.
  const TTempDir empty;
  WriteTextFile(mScripts / "Options.txt", "-LogFilesDir=\n");
  ASSERT_EQ(
      Run({"-c", "pass"}, {{"VESKDEBUGOPTIONS", mScripts / "Options.txt"}}, empty.Path().string())
          .exitCode,
      0);
  EXPECT_TRUE(LogFiles(empty.Path()).empty());
  EXPECT_EQ(LogFiles(mHome.Path()).size(), 1u); // only the first run's
}

TEST_F(HalvexProgramTest, BadDebugOptionsAreReportedInTheLog) {
  // The unknown option and the repeated -Trace each give one suppressed message box line;
  // -LogFilesDir only places the log where the test can read it.
  WriteTextFile(mScripts / "Options.txt",
                "-NoSuchOption\n-LogFilesDir=" + (mScripts / "logs") + "\n-Trace=a\n-Trace=b\n");
  const TRunResult run = Run({"-c", "pass"}, {{"VESKDEBUGOPTIONS", mScripts / "Options.txt"}});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(LinesWith(ReadTextFile(mScripts / "logs/Halvex.txt"), "Message Box: "),
            (std::vector<std::string>{
                "Message Box: The options file [Options.txt] contains an unknown option "
                "\u2018-NoSuchOption\u2019 which will be ignored. (suppressed, no message handler "
                "set!)",
                "Message Box: The options file [Options.txt] contains an option \u2018-Trace\u2019 "
                "more than once. Only the last instance will have any effect. (suppressed, no "
                "message handler set!)"}));
}

TEST_F(HalvexProgramTest, WithoutALogFolderThereIsNoLogFile) {
  // Vesk's folders cannot be made below a plain file.
  WriteTextFile(mHome / "file", "");
  TTempDir workingDirectory;
  // The config folder cannot be made below a plain file, so there is no log folder, yet the
  // program still exits with 0.
  const TRunResult run = Run({"-c", "pass"}, {{"XDG_CONFIG_HOME", mHome / "file/config"}},
                             workingDirectory.Path().string());
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_TRUE(LogFiles(workingDirectory.Path()).empty());
}

TEST_F(HalvexProgramTest, AMalformedLoggingOptionEndsTheProgramBeforeTheInterpreter) {
  // --log.level without a value makes the program exit with 1; the absence of report.txt shows
  // that the script never ran.
  const TRunResult run = Run({Script(), "--log.level"});
  EXPECT_EQ(run.exitCode, 1) << Describe(run);
  EXPECT_FALSE(fs::exists(mScripts / "report.txt"));
}

TEST_F(HalvexProgramTest, TheProgramAndItsInterpreterShareDebiansSqlite) {
  // readelf -d lists the dynamic dependencies; the program must name libsqlite3.so.0 among them.
  const TRunResult elf = RunProgram("/usr/bin/readelf", {"readelf", "-d", HALVEX_PROGRAM}, {},
                                    std::chrono::seconds(60));
  ASSERT_EQ(elf.exitCode, 0) << Describe(elf);
  EXPECT_NE(elf.out.find("Shared library: [libsqlite3.so.0]"), std::string::npos) << elf.out;

  WriteTextFile(mScripts / "version.py", R"(
import os, sqlite3
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'report.txt'), 'w') as out:
    out.write(sqlite3.sqlite_version)
)");
  const TRunResult run = Run({mScripts / "version.py"});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  // The interpreter's sqlite3 version must equal that of the library this test links.
  EXPECT_EQ(ReadTextFile(mScripts / "report.txt"), sqlite3_libversion());
}

TEST_F(HalvexProgramTest, TheExamplePackageTalksToARealPeer) {
  const std::string address = TempIpcAddress();
  // The peer binds the address, and the program connects to it.
  TBoundPeer peer(address);
  // Runs the program on another thread, because the exchange below must take place while it runs.
  auto run = std::async(std::launch::async, [&] {
    return Run({"-m", "halvex_example", address.substr(6)});
  });
  const TBytes hello = SEncodeIpcEvent(TString("hello"), TString("Hello from Halvex"));
  // Waits with a timeout of 20000 for the program's hello event, compared byte for byte with an
  // encoding made here.
  std::optional<TBytes> received = peer.Receive(20000);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(*received, hello);
  // After the reply, the program is expected to exit with 0.
  ASSERT_TRUE(peer.Send(SEncodeIpcEvent(TString("reply"), TString("Hello from Vesk"))));
  const TRunResult result = run.get();
  EXPECT_EQ(result.exitCode, 0) << Describe(result);
}

} // namespace
