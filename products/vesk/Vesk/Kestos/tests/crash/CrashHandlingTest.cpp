/*
 * Tests crash handling: the name of each exception code and whether it counts as a crash, the
 * mapping of POSIX signals to those codes, the dump type and folder chosen by options, and in
 * death tests how a non-host program reports faults. Death-test children call PrepareChild and
 * SInstallCrashHandlers first, then fault, and the parent matches the exit status against the
 * exact lines written to standard error.
 */
#include "Kestos/crash/CrashHandling.h"

#include "Kestos/crash/CrashDump.h"
#include "Kestos/errors/FatalError.h"
#include "Kestos/memory/SmallBlockPool.h"
#include "crash/CrashTestSupport.h"
#include "diagnostics/OptionsTestSupport.h"
#include "memory/TPrivateHeap.h"
#include "quorvan/Sanitizers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

using crashtest::kFatalLine;
using crashtest::PrepareChild;

// Every code outside the known names, the 0 code included, must give "unknown" and not count as a
// crash.
TEST(CrashHandlingTest, CodeNamesAndCrashCodes) {
  const struct {
    std::uint32_t code;
    const char* name;
    bool crash;
  } cases[] = {
      {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION", true},
      {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR", true},
      {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION", true},
      {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION", true},
      {0x80000001u, "EXCEPTION_GUARD_PAGE", true},
      {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT", true},
      {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED", true},
      {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK", true},
      {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO", true},
      {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW", true},
      {0x80000003u, "EXCEPTION_BREAKPOINT", false},
      {0x80000029u, "STATUS_UNWIND_CONSOLIDATE", false},
      {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION", false},
      {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO", false},
      {0xC0000095u, "EXCEPTION_INT_OVERFLOW", false},
      {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION", false},
      {0xE06D7363u, "unknown", false}, // a C++ exception
      {0u, "unknown", false},
  };
  for (const auto& c : cases) {
    // Codes are printed in hex on failure to match the table.
    EXPECT_STREQ(SExceptionCodeName(c.code), c.name) << std::hex << c.code;
    EXPECT_EQ(SIsCrashException(c.code), c.crash) << std::hex << c.code;
  }
}

// Stack faults are told apart by distance below kStack: 8 and 40000 bytes below give a stack
// overflow, 0x100000 below an access violation. Raised signals (SI_TKILL, SI_USER) take the
// default code of their signal whatever the address, and FPE_FLTSUB maps to the array-bounds code.
TEST(CrashHandlingTest, SignalsMapToWindowsExceptions) {
  constexpr std::uintptr_t kStack = 0x7ffd00100000u;
  const struct {
    int signal;
    int siCode;
    std::uintptr_t address;
    std::uint32_t code;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0, kExceptionAccessViolation},
      {SIGSEGV, SEGV_ACCERR, 0x1000, kExceptionAccessViolation},
      {SIGSEGV, SEGV_ACCERR, kStack - 8, kExceptionStackOverflow},
      {SIGSEGV, SEGV_MAPERR, kStack - 40000, kExceptionStackOverflow},
      {SIGSEGV, SEGV_MAPERR, kStack - 0x100000, kExceptionAccessViolation},
      {SIGSEGV, SI_TKILL, kStack - 8, kExceptionAccessViolation}, // raised
      {SIGBUS, BUS_ADRALN, 0x1001, kExceptionDatatypeMisalignment},
      {SIGBUS, BUS_ADRERR, 0x1000, kExceptionInPageError},
      {SIGBUS, SI_USER, 0, kExceptionInPageError},
      {SIGFPE, FPE_INTDIV, 0, kExceptionIntDivideByZero},
      {SIGFPE, SI_TKILL, 0, kExceptionIntDivideByZero},
      {SIGFPE, FPE_INTOVF, 0, kExceptionIntOverflow},
      {SIGFPE, FPE_FLTDIV, 0, kExceptionFltDivideByZero},
      {SIGFPE, FPE_FLTOVF, 0, kExceptionFltOverflow},
      {SIGFPE, FPE_FLTUND, 0, kExceptionFltUnderflow},
      {SIGFPE, FPE_FLTRES, 0, kExceptionFltInexactResult},
      {SIGFPE, FPE_FLTINV, 0, kExceptionFltInvalidOperation},
      {SIGFPE, FPE_FLTSUB, 0, kExceptionArrayBoundsExceeded},
      {SIGILL, ILL_ILLOPC, 0, kExceptionIllegalInstruction},
      {SIGILL, SI_TKILL, 0, kExceptionIllegalInstruction},
      {SIGILL, ILL_PRVOPC, 0, kExceptionPrivInstruction},
      {SIGILL, ILL_PRVREG, 0, kExceptionPrivInstruction},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SExceptionCodeOfSignal(c.signal, c.siCode, c.address, kStack), c.code)
        << c.signal << " " << c.siCode << " " << std::hex << c.address;
}

// ReadWith writes the options to Options.txt, points the main options file at it, loads it and
// returns the dump type read from it.
class CrashOptionsTest : public optstest::OptionsTest {
protected:
  int ReadWith(const std::string& options) {
    mMainFile.Set(Write("Options.txt", options).c_str());
    LOptionsHelper::LoadOptions();
    return SReadDumpType();
  }
};

// Name and value match in any letter case; "full" adds a warning, while an unknown value, a
// missing "=" or a comma list logs the raw value and falls back to the basic type.
TEST_F(CrashOptionsTest, OptionChoosesTheTypeWithoutRegardToCase) {
  const struct {
    const char* options;
    int type;
    std::vector<std::string> lines;
  } cases[] = {
      {"", kBasicCrashDump, {}},
      {"-_DumpType=medium", kMediumCrashDump, {}},
      {"-_dumptype=MEDIUM", kMediumCrashDump, {}},
      {"-_DumpType=FULL",
       kFullCrashDump,
       {"warning: Kestos: WARNING: Full crash dumps enabled. Such a dump includes your document, "
        "undo history, and personally identifyable information. Do not share such a dump "
        "openly."}},
      {"-_DumpType=huge", kBasicCrashDump, {"info: Kestos: Unrecognised dump type: huge"}},
      {"-_DumpType", kBasicCrashDump, {"info: Kestos: Unrecognised dump type: "}},
      {"-_DumpType=full,medium",
       kBasicCrashDump,
       {"info: Kestos: Unrecognised dump type: full,medium"}},
  };
  for (const auto& c : cases) {
    // Reset clears the options of the previous case before the new ones are loaded.
    Reset();
    logtest::CapturedLines lines;
    EXPECT_EQ(ReadWith(c.options), c.type) << c.options;
    EXPECT_EQ(lines.Lines(), c.lines) << c.options;
  }
}

// Without LogFilesDir the fallback is returned; with it the value is used whole, comma included.
TEST_F(CrashOptionsTest, DumpFolderIsLogFilesDirWhenSet) {
  const quorvan::filesystem::path fallback("/fallback");
  EXPECT_EQ(SCrashDumpFolder(fallback).string(), "/fallback");
  ReadWith("-LogFilesDir=/logs/here,there");
  EXPECT_EQ(SCrashDumpFolder(fallback).string(), "/logs/here,there");
}

// With no options loaded the type is basic and nothing is logged.
TEST(CrashHandlingTest, WithoutOptionsLoadedTheTypeIsBasic) {
  logtest::CapturedLines lines;
  EXPECT_EQ(SReadDumpType(), kBasicCrashDump);
  EXPECT_TRUE(lines.Lines().empty());
}

// Faults in a child process of a program that is not the host: reported on
// the main thread, no dump.
class CrashHandlingDeathTest : public testing::Test {
protected:
  // The threadsafe style re-runs the binary for each child.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // An empty folder, under a name other than the host's, so no dump is armed.
  static void Install() {
    PrepareChild("Halvex");
    SInstallCrashHandlers(quorvan::filesystem::path());
  }
};

// Anchored at both ends, so standard error must hold exactly the exception line and then the fatal
// line.
std::string ReportOf(const char* exceptionName) {
  return std::string("^dev: error: Windows Exception: ") + exceptionName + "\n" + kFatalLine + "$";
}

TEST_F(CrashHandlingDeathTest, NullDereferenceIsAnAccessViolation) {
  EXPECT_EXIT(
      {
        Install();
        crashtest::DereferenceNull();
      },
      testing::ExitedWithCode(1), ReportOf("EXCEPTION_ACCESS_VIOLATION"));
}

TEST_F(CrashHandlingDeathTest, DivisionByZeroIsReported) {
  EXPECT_EXIT(
      {
        Install();
        crashtest::DivideByZero();
      },
      testing::ExitedWithCode(1), ReportOf("EXCEPTION_INT_DIVIDE_BY_ZERO"));
}

// Each signal is raised in its own child; SIGBUS is reported as an in-page error, matching the
// raised-signal rows of the mapping table.
TEST_F(CrashHandlingDeathTest, RaisedSignalsAreReportedByTheirNames) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {
      {SIGSEGV, "EXCEPTION_ACCESS_VIOLATION"},
      {SIGBUS, "EXCEPTION_IN_PAGE_ERROR"},
      {SIGFPE, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {SIGILL, "EXCEPTION_ILLEGAL_INSTRUCTION"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          Install();
          std::raise(c.signal);
        },
        testing::ExitedWithCode(1), ReportOf(c.name))
        << c.signal;
  }
}

// A pure virtual call is reported through a "Handle Exception" line, not as a Windows exception.
TEST_F(CrashHandlingDeathTest, PureVirtualCallIsReported) {
  EXPECT_EXIT(
      {
        Install();
        crashtest::TConcrete object;
      },
      testing::ExitedWithCode(1),
      std::string("^uncond-default: info: Exception: Handle Exception: Pure virtual call\n") +
          kFatalLine + "$");
}

// SCrashNow is reported as an access violation.
TEST_F(CrashHandlingDeathTest, CrashNowHandsOverAsAnAccessViolation) {
  EXPECT_EXIT(
      {
        Install();
        SCrashNow();
      },
      testing::ExitedWithCode(1), ReportOf("EXCEPTION_ACCESS_VIOLATION"));
}

// The empty pattern accepts any output, since the report may stop partway; only the exit code 1 is
// required.
TEST_F(CrashHandlingDeathTest, AReportThatCannotFinishStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        Install();
        // The report allocates: with the pools and the heap held it would
        // wait for ever.
        for (std::size_t size = 1; size <= SMaxSmallBlockSize(); ++size)
          SSmallBlockPool(size).LockForFork();
        SPrivateHeap().LockForFork();
        crashtest::DereferenceNull();
      },
      testing::ExitedWithCode(1), "");
}

// Without installed handlers, SCrashNow ends by SIGABRT and prints nothing.
TEST_F(CrashHandlingDeathTest, WithoutInstallingTheRuntimeEndsTheProcess) {
  EXPECT_EXIT(
      {
        PrepareChild("Halvex");
        SCrashNow();
      },
      testing::KilledBySignal(SIGABRT), "^$");
}

// A fault off the main thread is not reported here; the default action kills the child with
// SIGSEGV.
TEST_F(CrashHandlingDeathTest, FaultOnAnotherThreadKeepsItsCourse) {
#if defined(QUORVAN_ASAN) || defined(QUORVAN_TSAN)
  GTEST_SKIP() << "the sanitizer's own fault handler is the previous action";
#endif
  EXPECT_EXIT(
      {
        Install();
        std::thread(&crashtest::DereferenceNull).join();
      },
      testing::KilledBySignal(SIGSEGV), "^$");
}

// The handler installed first may only use write and _exit, and sizeof minus 1 leaves out the
// terminator. The test expects the worker thread's fault to reach it, ending the child with code 7
// and exactly its text.
TEST_F(CrashHandlingDeathTest, PreviousHandlerGetsFaultsOfOtherThreads) {
  static constexpr char kText[] = "previous handler\n";
  EXPECT_EXIT(
      {
        struct sigaction previous {};
        previous.sa_handler = [](int) {
          [[maybe_unused]] const ssize_t ignored = ::write(2, kText, sizeof(kText) - 1);
          ::_exit(7);
        };
        sigemptyset(&previous.sa_mask);
        ::sigaction(SIGSEGV, &previous, nullptr);
        Install();
        SReinstallCrashFilter(); // not remembered as its own predecessor
        std::thread(&crashtest::DereferenceNull).join();
      },
      testing::ExitedWithCode(7), "^previous handler\n$");
}

} // namespace
