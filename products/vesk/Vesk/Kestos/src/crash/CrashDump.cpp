/*
 * Writes a plain-text crash dump from inside a fault signal handler, and prepares the file and
 * state it needs beforehand. Arming stores the dump type, deletes empty dumps left by earlier
 * runs, builds a time-stamped path, opens the file and installs the fault handlers. The open
 * descriptor, the dump type and the written and forced flags live in atomics, because the signal
 * handler reads them. At a crash, SWriteCrashDump uses only the prepared descriptor and
 * TDumpWriter: a header, then the fault and registers, the backtrace, the memory map and the
 * comment streams.
 */
#include "Kestos/crash/CrashDump.h"

#include "Kestos/crash/CrashHandling.h"
#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/errors/FatalError.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/files/FileUtilities.h"
#include "Kestos/values/TAppInfo.h"
#include "crash/CrashDumpFiles.h"
#include "quorvan/filesystem/ListDirectory.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/ucontext.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

namespace fs = quorvan::filesystem;

namespace {

// The dump file: none until dumps are armed, invalid when it could not be
// created.
constexpr int kNoDumpFile = -2;
// The dump file could not be opened; SWriteCrashDump and SCrashDumpsArmed treat it like
// kNoDumpFile, since both only accept descriptors of 0 or more.
constexpr int kInvalidDumpFile = -1;

std::atomic<int> sDumpType{kBasicCrashDump};
std::atomic<int> sDumpFile{kNoDumpFile};
// Set by the first writer and never cleared, so a process gets at most one dump, even when several
// threads fault.
std::atomic<bool> sDumpWritten{false};
std::atomic<bool> sForceDump{false};
// Only SEndCrashDumpSuppression changes it in this file; dumps count as suppressed while it is
// above zero.
std::atomic<std::int32_t> sSuppressionCount{0};
// Written into every dump; nothing fills them yet.
std::string sCrashComments[kCrashCommentCount];

// A function-local static, so the path exists before any static initializer that asks for it.
fs::path& CrashDumpPathStorage() {
  static fs::path sCrashDumpPath;
  return sCrashDumpPath;
}

fs::path AppTempFolder() {
  const NAppEnv::TAppEnvRef env = NAppEnv::SCurrentAppEnvRef();
  return env ? env->AppTempFolder() : fs::path();
}

// O_TRUNC empties a file already at that path, and O_CLOEXEC keeps the descriptor out of child
// processes.
int CreateDumpFile(const fs::path& file) {
  const int fd = ::open(file.string().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? kInvalidDumpFile : fd;
}

// Formats into a fixed buffer and writes with write(2) only, so that it
// can run inside a signal handler.
class TDumpWriter {
public:
  explicit TDumpWriter(int fd) : mFd(fd) {}
  ~TDumpWriter() { Flush(); }

  TDumpWriter& Text(const char* text) { return Bytes(text, std::strlen(text)); }
  TDumpWriter& Bytes(const char* data, std::size_t size) {
    // Fills the buffer and flushes whenever it is full, so input of any length passes through the
    // 2048-byte buffer in pieces.
    while (size > 0) {
      if (mUsed == sizeof(mBuffer))
        Flush();
      const std::size_t take = std::min(size, sizeof(mBuffer) - mUsed);
      std::memcpy(mBuffer + mUsed, data, take);
      mUsed += take;
      data += take;
      size -= take;
    }
    return *this;
  }
  // Always 16 lowercase digits after "0x", with leading zeros, filled from the right one nibble at
  // a time. For example, 0x2A gives "0x000000000000002a". The 19th char is never written out.
  TDumpWriter& Hex(std::uint64_t value) {
    char digits[19] = {'0', 'x'};
    for (int i = 17; i >= 2; --i, value >>= 4)
      digits[i] = "0123456789abcdef"[value & 0xF];
    return Bytes(digits, 18);
  }
  TDumpWriter& Decimal(std::int64_t value) {
    char digits[24];
    int at = sizeof(digits);
    const bool negative = value < 0;
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN also works: 0 - 2^63 in uint64
    // is 2^63.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : value;
    // Digits are written from the end of the buffer backwards. For example, -305 gives "5", "0",
    // "3", then "-", and the output is "-305".
    do {
      digits[--at] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
      digits[--at] = '-';
    return Bytes(digits + at, sizeof(digits) - at);
  }
  // A write error other than EINTR, or a write of zero bytes, drops whatever is still buffered.
  // Nothing here can report failure from inside a signal handler.
  void Flush() {
    const char* data = mBuffer;
    while (mUsed > 0) {
      const ssize_t written = ::write(mFd, data, mUsed);
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        break;
      data += written;
      mUsed -= static_cast<std::size_t>(written);
    }
    mUsed = 0;
  }

private:
  int mFd;
  std::size_t mUsed = 0;
  char mBuffer[2048];
};

const char* SignalName(int signal) {
  switch (signal) {
  case SIGSEGV:
    return "SIGSEGV";
  case SIGBUS:
    return "SIGBUS";
  case SIGFPE:
    return "SIGFPE";
  case SIGILL:
    return "SIGILL";
  default:
    return "signal";
  }
}

void WriteFault(TDumpWriter& out, const TCrashContext& context) {
  // The exception code comes first, with its name from the kCodeNames table in CrashHandling.cpp.
  out.Text("exception: ").Hex(context.mCode).Text(" ").Text(SExceptionCodeName(context.mCode));
  out.Text("\nsignal: ").Decimal(context.mSignal).Text(" ").Text(SignalName(context.mSignal));
  // mInfo can be null, and then the signal code and fault address are left out.
  if (context.mInfo) {
    out.Text("\nsignal code: ").Decimal(context.mInfo->si_code);
    out.Text("\nfault address: ").Hex(reinterpret_cast<std::uintptr_t>(context.mInfo->si_addr));
  }
  out.Text("\n");
}

// On x86_64 it prints every general register from the signal's ucontext, in the order of the
// kernel's gregs array, which kNames must follow. Other architectures print nothing.
void WriteRegisters(TDumpWriter& out, const void* userContext) {
#if defined(__x86_64__)
  static constexpr const char* kNames[] = {"r8",     "r9",  "r10",    "r11",     "r12", "r13",
                                           "r14",    "r15", "rdi",    "rsi",     "rbp", "rbx",
                                           "rdx",    "rax", "rcx",    "rsp",     "rip", "eflags",
                                           "csgsfs", "err", "trapno", "oldmask", "cr2"};
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == NGREG);
  const auto* context = static_cast<const ucontext_t*>(userContext);
  out.Text("registers:\n");
  for (int i = 0; i < NGREG; ++i)
    out.Text("  ")
        .Text(kNames[i])
        .Text(" ")
        .Hex(static_cast<std::uint64_t>(context->uc_mcontext.gregs[i]))
        .Text("\n");
#else
  (void)out;
  (void)userContext;
#endif
}

void WriteBacktrace(TDumpWriter& out, int fd) {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  out.Text("backtrace: ").Decimal(count).Text(" frames\n");
  // The buffer is flushed first, because backtrace_symbols_fd writes to the descriptor directly;
  // without the flush the header could land after the frames.
  out.Flush();
  ::backtrace_symbols_fd(frames, count, fd);
}

void WriteMemoryMap(TDumpWriter& out) {
  out.Text("memory map:\n");
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0)
    return;
  char chunk[1024];
  ssize_t got;
  // Copies /proc/self/maps in 1 KiB reads until end of file, retrying after EINTR. If the file
  // cannot be opened, only the heading is written.
  while ((got = ::read(maps, chunk, sizeof(chunk))) != 0) {
    if (got < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    out.Bytes(chunk, static_cast<std::size_t>(got));
  }
  ::close(maps);
}

void WriteComments(TDumpWriter& out) {
  for (int i = 0; i < kCrashCommentCount; ++i) {
    const std::string& comment = sCrashComments[i];
    out.Text("user stream ").Hex(kCrashCommentStreamType + i).Text(": ");
    out.Decimal(static_cast<std::int64_t>(comment.size() + 1)).Text(" bytes\n");
    // Each stream is written with its terminating NUL, which is why the size printed is length +
    // 1. An empty comment gives "1 bytes" and a single NUL.
    out.Bytes(comment.c_str(), comment.size() + 1).Text("\n");
  }
}

} // namespace

void SWriteCrashDump(const TCrashContext* context) {
  // Returns without writing when dumps are not armed or the file failed to open. The exchange then
  // lets only the first caller through.
  const int fd = sDumpFile.load();
  if (fd < 0)
    return;
  if (sDumpWritten.exchange(true))
    return;
  TDumpWriter out(fd);
  // The header carries the dump type read from the atomic, so a later SArmCrashDumps with a new
  // type also changes what a later dump reports.
  out.Text("Halvex crash dump 1\ndump type: ").Decimal(sDumpType.load());
  out.Text("\nprocess: ").Decimal(::getpid()).Text("\nthread: ").Decimal(::gettid()).Text("\n");
  if (context) {
    WriteFault(out, *context);
    if (context->mUserContext)
      WriteRegisters(out, context->mUserContext);
  } else {
    // A null context comes from a forced dump with no saved fault; the backtrace is then the
    // caller's own stack.
    out.Text("exception: none\n");
  }
  WriteBacktrace(out, fd);
  WriteMemoryMap(out);
  WriteComments(out);
}

void SForceCrashDump() {
  // Nothing is thrown here to reach a handler: the trigger writes the dump
  // for the saved fault, or for this thread as it is.
  sForceDump.store(true);
  SWriteCrashDump(static_cast<const TCrashContext*>(SGetSavedExceptionContext()));
}

void SInstallCrashDumpHook() {
  SSetPreTerminationHook(&SForceCrashDump);
}

// Uses the current app environment's temp folder, or an empty path when there is no environment.
void SDeleteEmptyCrashDumps() {
  SDeleteEmptyCrashDumps(AppTempFolder());
}

std::error_code SRemoveEmptyFiles(const std::vector<fs::path>& files) {
  // Each file on its own: one failure must not keep the others.
  std::error_code firstError;
  for (const fs::path& file : files) {
    std::error_code error;
    // On a size error, remove is skipped; only a file whose size is known to be 0 is removed.
    const std::uint64_t size = fs::file_size(file, error);
    if (!error && size == 0)
      fs::remove(file, error);
    if (error && !firstError)
      firstError = error;
  }
  return firstError;
}

void SDeleteEmptyCrashDumps(const fs::path& folder) {
  std::error_code error;
  // Lists only files whose type is the crash-log type, skipping directories.
  const std::vector<fs::directory_entry> entries = fs::list_directory(
      folder, fs::list_options::skip_directories,
      [](const fs::path& file) { return AFileTypes::FileTypeOfPath(file) == kCrashLogFileType; },
      error);
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : entries)
    files.push_back(entry.path());
  const std::error_code fileError = SRemoveEmptyFiles(files);
  // A listing error takes priority over a file error in the warning. The files that were listed
  // are still processed.
  if (!error)
    error = fileError;
  if (error) {
    quorvan::logging::openDefaultLine(quorvan::logging::Level::warn)
        << "Vesk: While deleting empty crash dump files an error occurred: " << error.message();
  }
}

void SMakeCrashDumpPath() {
  SMakeCrashDumpPath(AppTempFolder());
}

void SMakeCrashDumpPath(const fs::path& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. The stamp reads
  // year_month_day__hour_minute_second, zero-padded, in local time.
  std::snprintf(stamp, sizeof(stamp), "%04d_%02d_%02d__%02d_%02d_%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::string name = std::string(SGetFullIdentifier()) + "_" + stamp;
  // The crash-log extension is added through SEnsureFileTypeExtension.
  CrashDumpPathStorage() =
      NFileSystem::SEnsureFileTypeExtension(folder / fs::path(name), kCrashLogFileType);
}

const fs::path& SCrashDumpPath() {
  return CrashDumpPathStorage();
}

void SArmCrashDumps(int dumpType) {
  SArmCrashDumps(dumpType, AppTempFolder());
}

// The order matters here. Empty dumps are deleted before the new file is created, or the fresh,
// still-empty dump would be deleted too. The path must exist before SReopenCrashDumpFile opens it.
void SArmCrashDumps(int dumpType, const fs::path& folder) {
  sDumpType.store(dumpType);
  SDeleteEmptyCrashDumps(folder);
  SMakeCrashDumpPath(folder);
  SReopenCrashDumpFile();
  SReinstallCrashFilter();
}

void SArmCrashDumpsIfHost(int dumpType) {
  if (SCrashDumpsSupported())
    SArmCrashDumps(dumpType);
}

void SArmCrashDumpsIfHost(int dumpType, const fs::path& folder) {
  if (SCrashDumpsSupported())
    SArmCrashDumps(dumpType, folder);
}

bool SCrashDumpsSupported() {
  return SIsHostApplication();
}

void SReopenCrashDumpFile() {
  // The new descriptor is published before the old one is closed, so a handler running in between
  // sees a usable descriptor or none at all. It is never left holding a closed one.
  const int old = sDumpFile.exchange(CreateDumpFile(SCrashDumpPath()));
  if (old >= 0)
    ::close(old);
}

int SCrashDumpType() {
  return sDumpType.load();
}

bool SCrashDumpsArmed() {
  return sDumpFile.load() >= 0;
}

fs::path SCrashDumpFolder(const fs::path& defaultFolder) {
  // The LogFilesDir option, when loaded, overrides the default folder.
  if (const LOptionsHelper::TOption* option = LOptionsHelper::FindLoadedOption("LogFilesDir"))
    return fs::path(option->mRawValue);
  return defaultFolder;
}

bool SAreCrashDumpsSuppressed() {
  return sSuppressionCount.load() > 0;
}

void SEndCrashDumpSuppression() {
  sSuppressionCount.fetch_sub(1);
}

bool SIsCrashDumpForced() {
  return sForceDump.load();
}
