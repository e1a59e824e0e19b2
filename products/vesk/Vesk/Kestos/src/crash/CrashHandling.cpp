/*
 * Turns POSIX fault signals into exception codes, writes a crash dump and reports the fault, then
 * hands the signal on to whatever action was installed before. SReinstallCrashFilter installs
 * CrashSignalHandler for SIGSEGV, SIGBUS, SIGFPE and SIGILL, on an alternate stack, and keeps the
 * previous actions. For each fault the handler arms a watchdog alarm and builds a TCrashContext.
 * It then runs three steps in order: the vectored handler dumps crash codes, the thread recorded
 * at install time gets a fatal-error report, and the unhandled filter dumps and passes the signal
 * on. SInstallCrashHandlers also reads the dump type, sets the pure-virtual handler and arms
 * dumps.
 */
#include "Kestos/crash/CrashHandling.h"

#include "Kestos/crash/CrashDump.h"
#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/errors/ExceptionReport.h"
#include "Kestos/errors/FatalError.h"
#include "quorvan/logging/LineFactory.h"

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/ucontext.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>

namespace {

// Pairs an exception code with its display name; kCodeNames is searched in a straight line by
// SExceptionCodeName.
struct TCodeName {
  std::uint32_t mCode;
  const char* mName;
};

constexpr TCodeName kCodeNames[] = {
    {0x80000001u, "EXCEPTION_GUARD_PAGE"},
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003u, "EXCEPTION_BREAKPOINT"},
    {0x80000004u, "EXCEPTION_SINGLE_STEP"},
    {0x80000029u, "STATUS_UNWIND_CONSOLIDATE"},
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008u, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
};

// The codes that SIsCrashException counts as crashes, so SCrashVectoredHandler writes a dump for
// them; kCodeNames gives each one's name.
constexpr std::uint32_t kCrashCodes[] = {0xC0000005u, 0xC0000006u, 0xC0000025u, 0xC0000026u,
                                         0x80000001u, 0x80000002u, 0xC000008Cu, 0xC0000092u,
                                         0xC0000094u, 0xC00000FDu};

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kFaultSignalCount = sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);

// A fault this close below (or just above) the stack pointer is taken for
// the stack running into its guard.
constexpr std::uintptr_t kStackOverflowReach = 64 * 1024;
// Allows a fault up to 256 bytes above the stack pointer to count as overflow.
constexpr std::uintptr_t kStackOverflowSlack = 256;
// Room for the main thread's report (logging, the fatal-error path).
constexpr std::size_t kAlternateStackSize = 256 * 1024;

const char* const kUnhandledException = "Unhandled exception";

// The report on the faulting thread allocates and takes the logger's lock;
// a fault while that thread held one of them would hang it for ever. This
// long after the fault the process ends anyway, with exit code 1.
constexpr unsigned kCrashGuardSeconds = 3;

// The thread whose faults are reported as fatal errors; 0 until installed.
std::atomic<pid_t> sTranslatorThread{0};
std::atomic<void (*)()> sPureCallHandler{nullptr};
std::atomic<bool> sSignalHandlersInstalled{false};
// The actions in force before ours, per fault signal.
struct sigaction sPreviousActions[kFaultSignalCount];

// Returns the slot of a fault signal in kFaultSignals and sPreviousActions, or -1 for any other
// signal.
int FaultSignalIndex(int signal) {
  for (int i = 0; i < kFaultSignalCount; ++i)
    if (kFaultSignals[i] == signal)
      return i;
  return -1;
}

// si_code is zero or negative for signals sent by kill, raise or sigqueue, and positive for faults
// raised by the kernel.
bool IsSent(int siCode) {
  return siCode <= 0;
}

std::uint32_t CodeOfSegv(int siCode, std::uintptr_t faultAddress, std::uintptr_t stackPointer) {
  // An example: sp = 0x7f0000100000 and a kernel fault at sp - 4096. That passes both bounds and
  // is reported as stack overflow. A sent SIGSEGV is always an access violation.
  if (!IsSent(siCode) && faultAddress + kStackOverflowReach >= stackPointer &&
      faultAddress <= stackPointer + kStackOverflowSlack)
    return kExceptionStackOverflow;
  return kExceptionAccessViolation;
}

std::uint32_t CodeOfFpe(int siCode) {
  switch (siCode) {
  case FPE_INTOVF:
    return kExceptionIntOverflow;
  case FPE_FLTDIV:
    return kExceptionFltDivideByZero;
  case FPE_FLTOVF:
    return kExceptionFltOverflow;
  case FPE_FLTUND:
    return kExceptionFltUnderflow;
  case FPE_FLTRES:
    return kExceptionFltInexactResult;
  case FPE_FLTINV:
    return kExceptionFltInvalidOperation;
  case FPE_FLTSUB:
    // FPE_FLTSUB, the subscript-out-of-range cause, maps to the array-bounds code.
    return kExceptionArrayBoundsExceeded;
  default:
    // FPE_INTDIV, and a SIGFPE that carries no cause.
    return kExceptionIntDivideByZero;
  }
}

// Reads RSP from the signal's ucontext on x86_64, and gives 0 elsewhere or when there is no
// context.
std::uintptr_t StackPointerOf(const void* userContext) {
#if defined(__x86_64__)
  if (userContext)
    return static_cast<std::uintptr_t>(
        static_cast<const ucontext_t*>(userContext)->uc_mcontext.gregs[REG_RSP]);
#else
  (void)userContext;
#endif
  return 0;
}

// The guard alarm's handler ends the process with _exit, which skips atexit handlers and static
// destructors.
void CrashGuardExpired(int) {
  ::_exit(1);
}

// Arms the guard on the faulting thread (which may block SIGALRM) and
// disarms it when the handler returns, should a previous action recover.
class TCrashGuard {
public:
  TCrashGuard() {
    struct sigaction guard {};
    guard.sa_handler = &CrashGuardExpired;
    sigemptyset(&guard.sa_mask);
    ::sigaction(SIGALRM, &guard, &mPreviousAction);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, &mPreviousMask);
    // alarm returns the seconds left on any earlier alarm, or 0 if there was none; the destructor
    // puts that back.
    mPreviousAlarm = ::alarm(kCrashGuardSeconds);
  }
  TCrashGuard(const TCrashGuard&) = delete;
  TCrashGuard& operator=(const TCrashGuard&) = delete;
  // Undone in the reverse order of the constructor. The earlier alarm, or none, replaces ours
  // before the earlier mask and SIGALRM action come back.
  ~TCrashGuard() {
    ::alarm(mPreviousAlarm);
    ::pthread_sigmask(SIG_SETMASK, &mPreviousMask, nullptr);
    ::sigaction(SIGALRM, &mPreviousAction, nullptr);
  }

private:
  struct sigaction mPreviousAction {};
  sigset_t mPreviousMask{};
  unsigned mPreviousAlarm = 0;
};

void CrashSignalHandler(int signal, siginfo_t* info, void* userContext) {
  // Constructed first, so that every step below, including a dump or report that hangs, runs under
  // the watchdog.
  const TCrashGuard guard;
  // errno is restored before returning, because the steps below can change it and the interrupted
  // code, if it resumes, must not see that.
  const int savedErrno = errno;
  TCrashContext context;
  context.mCode =
      SExceptionCodeOfSignal(signal, info->si_code, reinterpret_cast<std::uintptr_t>(info->si_addr),
                             StackPointerOf(userContext));
  context.mSignal = signal;
  context.mInfo = info;
  context.mUserContext = userContext;
  // Steps in order: dump a crash code, report on the translator thread, then the unhandled filter.
  // Since SWriteCrashDump writes once, the filter adds a dump only when the first step skipped it.
  SCrashVectoredHandler(context);
  if (sTranslatorThread.load() == ::gettid())
    STranslateStructuredException(context);
  SCrashUnhandledFilter(context);
  errno = savedErrno;
}

// Used so that reinstalling never records our own handler as the previous action, which would make
// PassToPreviousAction call itself.
bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == &CrashSignalHandler;
}

// The alternate stack of the calling thread, unless it has one as large.
void InstallAlternateStack() {
  // An enabled alternate stack of at least kAlternateStackSize is kept. A missing or smaller one
  // is replaced by a fresh mapping, which stays mapped once installed.
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
      current.ss_size >= kAlternateStackSize)
    return;
  void* memory = ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED)
    return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAlternateStackSize;
  // If the stack cannot be installed, the mapping is released and the handler runs on the normal
  // stack.
  if (::sigaltstack(&stack, nullptr) != 0)
    ::munmap(memory, kAlternateStackSize);
}

// The previous action of a fault signal gets the fault. Ignoring a fault
// would run into it again, so an ignored one ends the process as well.
void PassToPreviousAction(const TCrashContext& context) {
  const int index = FaultSignalIndex(context.mSignal);
  if (index < 0)
    return;
  const struct sigaction& previous = sPreviousActions[index];
  if (previous.sa_flags & SA_SIGINFO) {
    // A previous SA_SIGINFO action with a null function falls through to the default action below.
    if (previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(context.mSignal, const_cast<siginfo_t*>(context.mInfo),
                            const_cast<void*>(context.mUserContext));
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(context.mSignal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(context.mSignal, &fallback, nullptr);
  // A real fault happens again when the handler returns; a sent signal is
  // sent again, and arrives once the handler has returned.
  if (context.mInfo == nullptr || IsSent(context.mInfo->si_code))
    ::raise(context.mSignal);
}

} // namespace

// The runtime calls this for a pure virtual call; with crash handling
// installed it reports like any other fatal error.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
  // With crash handling installed this is SHandlePureCall. If it returns, or none is set, the
  // message is written straight to stderr and the process terminates.
  if (void (*handler)() = sPureCallHandler.load())
    handler();
  static constexpr char kText[] = "pure virtual method called\n";
  // sizeof - 1 leaves out the terminating NUL.
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof(kText) - 1);
  std::terminate();
}

const char* SExceptionCodeName(std::uint32_t code) {
  for (const TCodeName& entry : kCodeNames)
    if (entry.mCode == code)
      return entry.mName;
  return "unknown";
}

bool SIsCrashException(std::uint32_t code) {
  // A forced dump makes every code a crash, suppression included. Otherwise a code counts only
  // when dumps are not suppressed and it is in kCrashCodes.
  if (SIsCrashDumpForced())
    return true;
  return !SAreCrashDumpsSuppressed() &&
         std::find(std::begin(kCrashCodes), std::end(kCrashCodes), code) != std::end(kCrashCodes);
}

std::uint32_t SExceptionCodeOfSignal(int signal, int siCode, std::uintptr_t faultAddress,
                                     std::uintptr_t stackPointer) {
  switch (signal) {
  case SIGSEGV:
    return CodeOfSegv(siCode, faultAddress, stackPointer);
  case SIGBUS:
    return siCode == BUS_ADRALN ? kExceptionDatatypeMisalignment : kExceptionInPageError;
  case SIGFPE:
    return CodeOfFpe(siCode);
  case SIGILL:
    return siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? kExceptionPrivInstruction
                                                        : kExceptionIllegalInstruction;
  default:
    // Not a fault signal; SExceptionCodeName gives "unknown" for this 0.
    return 0;
  }
}

int SReadDumpType() {
  const LOptionsHelper::TOption* option = LOptionsHelper::FindLoadedOption("_DumpType");
  if (option == nullptr)
    return kBasicCrashDump;
  const char* value = option->mRawValue.c_str();
  // Compared without case. A missing option, or any value other than medium or full, gives the
  // basic type, and a present but unmatched value is logged at info level.
  if (::strcasecmp(value, "medium") == 0)
    return kMediumCrashDump;
  if (::strcasecmp(value, "full") == 0) {
    quorvan::logging::openDefaultLine(quorvan::logging::Level::warn)
        << std::string("Kestos: WARNING: Full crash dumps enabled. Such a dump includes your ") +
               "document, undo history, and personally identifyable information. Do not " +
               "share such a dump openly.";
    return kFullCrashDump;
  }
  quorvan::logging::openDefaultLine(quorvan::logging::Level::info)
      << "Kestos: Unrecognised dump type: " << option->mRawValue;
  return kBasicCrashDump;
}

void SInstallCrashHandlers() {
  const NAppEnv::TAppEnvRef env = NAppEnv::SCurrentAppEnvRef();
  SInstallCrashHandlers(env ? env->AppTempFolder() : quorvan::filesystem::path());
}

void SInstallCrashHandlers(const quorvan::filesystem::path& dumpFolder) {
  const int dumpType = SReadDumpType();
  // The installing thread becomes the one whose faults are reported as fatal errors. Faults on
  // other threads only get a dump and the previous action.
  sTranslatorThread.store(::gettid());
  sPureCallHandler.store(&SHandlePureCall);
  // Handlers go in before arming. SArmCrashDumps installs them again, which IsOurs keeps from
  // overwriting the saved previous actions.
  SReinstallCrashFilter();
  SArmCrashDumpsIfHost(dumpType, dumpFolder);
  SInstallCrashDumpHook();
  SArmFatalCrashHook();
}

void STranslateStructuredException(const TCrashContext& context) {
  // Once saved, this context is what later dump writes in this fault use, through
  // SGetSavedExceptionContext.
  SSetSavedExceptionContext(const_cast<TCrashContext*>(&context));
  {
    quorvan::logging::LogLine line = quorvan::logging::openDevErrorLine();
    if (line.isEnabled())
      line << "Windows Exception: " << SExceptionCodeName(context.mCode);
  }
  SShowFatalError(TString(kUnhandledException));
}

void SHandlePureCall() {
  SLogException(TString("Handle Exception: Pure virtual call"));
  SShowFatalError(TString(kUnhandledException));
}

void SCrashVectoredHandler(const TCrashContext& context) {
  if (!SIsCrashException(context.mCode))
    return;
  const auto* saved = static_cast<const TCrashContext*>(SGetSavedExceptionContext());
  // A context saved earlier wins over the current one, so the dump describes the original fault.
  SWriteCrashDump(saved ? saved : &context);
}

// Writes a dump whatever the code (still at most once per process), then always passes the signal
// on.
void SCrashUnhandledFilter(const TCrashContext& context) {
  const auto* saved = static_cast<const TCrashContext*>(SGetSavedExceptionContext());
  SWriteCrashDump(saved ? saved : &context);
  PassToPreviousAction(context);
}

void SReinstallCrashFilter() {
  // Loads the unwinder now rather than inside a signal handler.
  void* frame[1];
  ::backtrace(frame, 1);
  InstallAlternateStack();

  // SA_ONSTACK runs the handler on the alternate stack, so a stack overflow can still be reported.
  struct sigaction action {};
  action.sa_sigaction = &CrashSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // All four fault signals are blocked while the handler runs, so a second fault signal waits
  // until the first has been handled.
  for (const int signal : kFaultSignals)
    sigaddset(&action.sa_mask, signal);
  for (int i = 0; i < kFaultSignalCount; ++i) {
    struct sigaction previous {};
    if (::sigaction(kFaultSignals[i], &action, &previous) == 0 && !IsOurs(previous))
      sPreviousActions[i] = previous;
  }
  sSignalHandlersInstalled.store(true);
}

bool SCrashHandlersInstalled() {
  return sSignalHandlersInstalled.load();
}
