/*
 * Tests the Python runner by starting the probe program as a child process with probe options and
 * CPython arguments, then checking its exit code, standard output and standard error. Each test
 * writes any scripts it needs into a temporary folder and runs them through RunProbe. It builds
 * the expected text from that folder's path and from the two system standard library paths that
 * SSystemStandardLibraryPaths returns. The tests cover exit codes, argument decoding, isolation
 * from the environment, how sys.path is built and deduplicated, bytecode writing, the program
 * name, start-up imports, certificate checks and extension modules.
 */
#include "AppHalvex/PythonSearchPath.h"

#include "PythonTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// One row of the table-driven exit test: a label for failure messages, the interpreter's
// arguments, the exit code the run must give, and text that standard error must contain.
struct TExitCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  const char* errorText;
};

TEST(RunPythonTest, TheCommandLineRunsAsCPythonsOwnAndGivesItsExitCode) {
  TTempDir dir;
  // The script calls sys.exit(3) from a file, so the "script exit" row checks that a script path
  // reports its code the same way as -c does.
  WriteTextFile(dir / "exit3.py", "import sys\nsys.exit(3)\n");
  WriteTextFile(dir / "args.py", "import sys\nprint(sys.argv)\n");
  const std::vector<TExitCase> cases{
      {"pass", {"-c", "pass"}, 0, ""},
      {"system exit", {"-c", "raise SystemExit(3)"}, 3, ""},
      {"script exit", {dir / "exit3.py"}, 3, ""},
      {"uncaught", {"-c", "raise ValueError('boom')"}, 1, "ValueError: boom"},
      {"module", {"-m", "json.tool", "--help"}, 0, ""},
      {"usage error", {"--no-such-option"}, 2, "unknown option"},
  };
  for (const TExitCase& c : cases) {
    const TRunResult run = RunProbe({}, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << Describe(run);
    EXPECT_NE(run.err.find(c.errorText), std::string::npos) << c.name << "\n" << Describe(run);
  }
  // Arguments after the script reach sys.argv unchanged and in order, even ones that look like
  // options such as --crashpad-fd and -x, and "a b" stays one element.
  const TRunResult run = RunProbe({}, {dir / "args.py", "a b", "--crashpad-fd", "-x"});
  EXPECT_EQ(run.out, "['" + (dir / "args.py") + "', 'a b', '--crashpad-fd', '-x']\n")
      << Describe(run);
}

TEST(RunPythonTest, ArgumentsComeFromTheAnsiCodePageNotTheLocale) {
  const char* script = "import sys; print(ascii(sys.argv[1:]))";
  // A C locale is forced so that decoding the arguments through the locale would give a different
  // result from the one expected.
  const TEnvChanges cLocale{{"LC_ALL", "C"}, {"LANG", "C"}};
  // Without --ansi the raw argument bytes become the two characters shown in the expected ascii()
  // output, even though the locale is C.
  TRunResult run = RunProbe({}, {"-c", script, "\xC3\xA9\xE2\x9C\x93"}, cLocale);
  EXPECT_EQ(run.out, "['\\xe9\\u2713']\n") << Describe(run);
  // With --ansi CP1252 the bytes are decoded through that code page instead, giving the two
  // characters in the expected output.
  run = RunProbe({"--ansi", "CP1252"}, {"-c", script, "\xE9\x80"}, cLocale);
  EXPECT_EQ(run.out, "['\\xe9\\u20ac']\n") << Describe(run);
}

TEST(RunPythonTest, TheInterpreterIsIsolatedFromItsEnvironment) {
  TTempDir dir;
  // Each variable would visibly change the run if it were honoured: the temp folder would enter
  // sys.path, and the startup script would print "startup ran".
  const TEnvChanges variables{{"PYTHONPATH", dir.Path().string()},
                              {"PYTHONHOME", "/nonexistent"},
                              {"PYTHONSTARTUP", dir / "startup.py"}};
  WriteTextFile(dir / "startup.py", "print('startup ran')\n");
  const TRunResult run =
      RunProbe({},
               {"-c", "import sys; print(sys.flags.no_site, sys.flags.ignore_environment,"
                      " 'site' in sys.modules, sys.flags.utf8_mode, sys.path[1:3])"},
               variables);
  const std::vector<std::string> stdlib = SSystemStandardLibraryPaths();
  // "1 1 False 1" means no_site and ignore_environment are set, site was never imported and UTF-8
  // mode is on. sys.path[1:3] being exactly the first two stdlib paths shows that PYTHONPATH was
  // not inserted.
  EXPECT_EQ(run.out, "1 1 False 1 ['" + stdlib[0] + "', '" + stdlib[1] + "']\n") << Describe(run);
  EXPECT_EQ(run.exitCode, 0);
}

TEST(RunPythonTest, SysPathIsTheStandardLibrarySitePackagesAndPackagesEachOnce) {
  TTempDir dir;
  // site/a and site/.hidden are subfolders of the --site folder, and site/file.txt is a plain file
  // that must not reach sys.path.
  for (const char* folder : {"site/a", "site/.hidden", "pkg/one", "pkg/two"})
    std::filesystem::create_directories(dir.Path() / folder);
  WriteTextFile(dir / "site/file.txt", "");
  WriteTextFile(dir / "main.py", "import sys\nprint(sys.path)\n");
  // pkg/one is given twice, once with a trailing backslash. pkg/two has a trailing slash, and
  // "missing" does not exist.
  const TRunResult run =
      RunProbe({"--site", dir / "site", "--pkg", dir / "pkg/one\\", "--pkg", dir / "pkg/one",
                "--pkg", dir / "pkg/two/", "--pkg", dir / "missing"},
               {dir / "main.py"});
  const std::vector<std::string> stdlib = SSystemStandardLibraryPaths();
  // The list starts with the script's own folder, then the two standard library paths.
  const std::string head =
      "['" + dir.Path().string() + "', '" + stdlib[0] + "', '" + stdlib[1] + "', ";
  // The package folders follow in the order given. "pkg/one\\" and "pkg/one" become one entry
  // without the backslash, pkg/two keeps its slash, and the missing folder is still listed.
  const std::string tail =
      "'" + (dir / "pkg/one") + "', '" + (dir / "pkg/two/") + "', '" + (dir / "missing") + "']\n";
  const std::string siteA = "'" + (dir / "site/a") + "', ";
  const std::string siteHidden = "'" + (dir / "site/.hidden") + "', ";
  // The site subfolders, hidden ones included, sit between head and tail in either order, so the
  // test does not depend on directory listing order.
  EXPECT_TRUE(run.out == head + siteA + siteHidden + tail ||
              run.out == head + siteHidden + siteA + tail)
      << Describe(run);
}

TEST(RunPythonTest, AGivenLibraryFolderReplacesTheSystemOnesOnceStarted) {
  // Start-up needs a real standard library, so the given folder is the system's.
  const std::string stdlib = SSystemStandardLibraryPaths()[0];
  // The trailing backslash is dropped, and only the -c entry '' and the given folder remain in
  // sys.path.
  const TRunResult run = RunProbe({"--lib", stdlib + "\\"}, {"-c", "import sys; print(sys.path)"});
  EXPECT_EQ(run.out, "['', '" + stdlib + "']\n") << Describe(run);
}

TEST(RunPythonTest, AddToSysPathKeepsOneEntryPerExactText) {
  // The probe prints an "added <text> new|same" line for each --add. "/x/Lib\\" loses its
  // backslash and is new; "/x/Lib" is then the same; "/x/Lib/" is new because the slash is kept;
  // "/x/lib" is new because case counts; "/x/Lib\\\\" loses one backslash and is new.
  const TRunResult run = RunProbe({"--add", "/x/Lib\\", "--add", "/x/Lib", "--add", "/x/Lib/",
                                   "--add", "/x/lib", "--add", "/x/Lib\\\\"},
                                  {"-c", "import sys; print(sys.path[3:])"});
  EXPECT_EQ(run.out, "added /x/Lib new\n"
                     "added /x/Lib same\n"
                     "added /x/Lib/ new\n"
                     "added /x/lib new\n"
                     "added /x/Lib\\ new\n"
                     "['/x/Lib', '/x/Lib/', '/x/lib', '/x/Lib\\\\']\n")
      << Describe(run);
}

TEST(RunPythonTest, BytecodeIsWrittenInTheDevelopmentLayoutOnly) {
  // Runs once in the development layout and once with --release, each time with a fresh folder.
  for (const bool release : {false, true}) {
    TTempDir dir;
    WriteTextFile(dir / "pkg/probemod.py", "VALUE = 1\n");
    std::vector<std::string> options{"--pkg", dir / "pkg"};
    if (release)
      options.push_back("--release");
    const TRunResult run = RunProbe(options, {"-c", "import probemod"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    // Importing probemod leaves a __pycache__ folder beside it only when --release is absent.
    EXPECT_EQ(std::filesystem::exists(dir.Path() / "pkg/__pycache__"), !release)
        << (release ? "release" : "development");
  }
}

TEST(RunPythonTest, TheProgramNameIsTheFirstArgumentUnlessEmpty) {
  const std::string script = "import sys; print(sys.executable)";
  // After "--" comes the program name handed to the interpreter, at index 2, followed by its
  // arguments.
  std::vector<std::string> arguments{ProbePath(), "--", "/nowhere/fake-halvex", "-c", script};
  TRunResult run = RunProgram(ProbePath(), arguments);
  EXPECT_EQ(run.out, "/nowhere/fake-halvex\n") << Describe(run);
  // With an empty program name the run still succeeds, and sys.executable no longer comes from the
  // fake name.
  arguments[2] = "";
  run = RunProgram(ProbePath(), arguments);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(run.out.find("fake-halvex"), std::string::npos) << Describe(run);
}

TEST(RunPythonTest, AFailingImportIsPrintedAndStartUpGoesOn) {
  // The first start-up import fails, the second still runs, and the failure is reported on
  // standard error without changing the exit code.
  const TRunResult run = RunProbe({"--import", "no_such_module_here", "--import", "json"},
                                  {"-c", "import sys; print('json' in sys.modules)"});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(run.out, "True\n") << Describe(run);
  EXPECT_NE(run.err.find("No module named 'no_such_module_here'"), std::string::npos)
      << Describe(run);
}

TEST(RunPythonTest, CertificateChecksStayOnUnlessTheDebugOptionSaysOtherwise) {
  TTempDir dir;
  const std::string script =
      "import ssl; print(ssl._create_default_https_context is ssl._create_unverified_context)";
  // VESKDEBUGOPTIONS names an options file. A file with unrelated options leaves verification on,
  // while -NoCheckCertificate makes the default HTTPS context the unverified one.
  WriteTextFile(dir / "plain.txt", "-Trace=none\n");
  WriteTextFile(dir / "nocheck.txt", "-NoCheckCertificate\n");
  TRunResult run = RunProbe({}, {"-c", script}, {{"VESKDEBUGOPTIONS", dir / "plain.txt"}});
  EXPECT_EQ(run.out, "False\n") << Describe(run);
  run = RunProbe({}, {"-c", script}, {{"VESKDEBUGOPTIONS", dir / "nocheck.txt"}});
  EXPECT_EQ(run.out, "True\n") << Describe(run);
}

// Imports modules backed by native extensions, so a missing or broken extension fails the run.
TEST(RunPythonTest, TheStandardExtensionModulesImport) {
  const TRunResult run =
      RunProbe({}, {"-c", "import ssl, socket, sqlite3, pyexpat, zlib, encodings; print('ok')"});
  EXPECT_EQ(run.out, "ok\n") << Describe(run);
}

} // namespace
