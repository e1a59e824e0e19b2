// Crash handling: the fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are
// caught on an alternate stack and named as the Windows exceptions the
// texts use. On the thread that installed the handlers a fault is logged on
// "dev" ("Windows Exception: EXCEPTION_ACCESS_VIOLATION", ...) and ends
// through the fatal error "Unhandled exception"; a pure virtual call ends
// the same way. In the host application every fault first writes the crash
// dump (CrashDump.h); on other threads the signal then takes the course it
// had before these handlers were installed.
//
// Thread-safety: install once, on the main thread, during start-up. The
// handlers run on whichever thread faults. Naming the fault and writing the
// dump is async-signal-safe; the main thread's report is not (it logs and
// runs the fatal-error path), which is accepted since the process ends.
#pragma once

#include "quorvan/filesystem/Path.h"

#include <csignal>
#include <cstdint>

// The Windows exception codes that faults map to.
enum : std::uint32_t {
  kExceptionGuardPage = 0x80000001u,
  kExceptionDatatypeMisalignment = 0x80000002u,
  kExceptionAccessViolation = 0xC0000005u,
  kExceptionInPageError = 0xC0000006u,
  kExceptionIllegalInstruction = 0xC000001Du,
  kExceptionArrayBoundsExceeded = 0xC000008Cu,
  kExceptionFltDivideByZero = 0xC000008Eu,
  kExceptionFltInexactResult = 0xC000008Fu,
  kExceptionFltInvalidOperation = 0xC0000090u,
  kExceptionFltOverflow = 0xC0000091u,
  kExceptionFltUnderflow = 0xC0000093u,
  kExceptionIntDivideByZero = 0xC0000094u,
  kExceptionIntOverflow = 0xC0000095u,
  kExceptionPrivInstruction = 0xC0000096u,
  kExceptionStackOverflow = 0xC00000FDu,
};

// A fault as the handlers pass it on: the Windows code, and the signal
// with its information and the interrupted registers (0 and null when the
// dump is asked for without a fault).
struct TCrashContext {
  std::uint32_t mCode = 0;
  int mSignal = 0;
  const siginfo_t* mInfo = nullptr;
  const void* mUserContext = nullptr; // ucontext_t
};

// The name of a Windows exception code; "unknown" outside the table.
const char* SExceptionCodeName(std::uint32_t code);
// A code that counts as a crash: true for the crash codes unless dumps are
// suppressed, always while a dump is forced.
bool SIsCrashException(std::uint32_t code);
// The Windows code of a fault signal. \p siCode is the signal's si_code; a
// SIGSEGV whose fault address lies just around the interrupted stack
// pointer is a stack overflow. A signal sent by a process (raise, kill)
// gets the usual meaning of its number.
std::uint32_t SExceptionCodeOfSignal(int signal, int siCode, std::uintptr_t faultAddress,
                                     std::uintptr_t stackPointer);

// The whole set-up. Dumps of the host application go to \p dumpFolder; the
// form without it uses the current environment's AppTempFolder.
void SInstallCrashHandlers();
void SInstallCrashHandlers(const quorvan::filesystem::path& dumpFolder);
// The dump type of the debug option "_DumpType", with its log lines.
int SReadDumpType();

// The main thread's report: "Windows Exception: " and the code's name on
// "dev", then the fatal error "Unhandled exception".
[[noreturn]] void STranslateStructuredException(const TCrashContext& context);
// "Handle Exception: Pure virtual call", then the fatal error.
[[noreturn]] void SHandlePureCall();
// Runs first for every fault: the dump, for crash codes or when forced.
void SCrashVectoredHandler(const TCrashContext& context);
// Runs for a fault that no report handles: the dump, then the action that
// was in force for the signal before these handlers.
void SCrashUnhandledFilter(const TCrashContext& context);

// Installs the signal handlers (and the calling thread's alternate stack)
// again, remembering the actions they replace.
void SReinstallCrashFilter();
// The signal handlers are in place.
bool SCrashHandlersInstalled();
