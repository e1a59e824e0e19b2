// Crash dumps of the host application. At start-up empty dumps of earlier
// runs are deleted and this run's dump file
// "<full id>_YYYY_MM_DD__hh_mm_ss.dmp" is created empty; a crash writes the
// first dump into it: the signal and fault address, the registers, the
// thread's backtrace, the memory map and the crash comments. A program that
// is not the host makes no dump file, and writing then does nothing.
//
// Thread-safety: arming and the file's path belong to start-up on the main
// thread. Writing is async-signal-safe and may run on any thread; an atomic
// flag lets exactly one dump be written per process.
#pragma once

#include "quorvan/filesystem/Path.h"

#include <cstdint>

struct TCrashContext;

enum ECrashDumpType : int {
  kBasicCrashDump = 0,
  kMediumCrashDump = 1,
  kFullCrashDump = 2,
};

inline constexpr int kCrashCommentCount = 8;
inline constexpr std::uint32_t kCrashCommentStreamType = 0x10000;
// The file type of crash logs (".dmp").
inline constexpr std::uint32_t kCrashLogFileType = 57;

// Writes the dump for \p context (null: for the calling thread as it is)
// once per process; nothing when no dump file is open.
void SWriteCrashDump(const TCrashContext* context);
// The crash-dump trigger: forces a dump for the saved exception context.
void SForceCrashDump();
// Makes the trigger the fatal-error path's pre-termination hook.
void SInstallCrashDumpHook();

// Deletes the crash logs of size 0 in the folder; a failure is logged.
void SDeleteEmptyCrashDumps();
void SDeleteEmptyCrashDumps(const quorvan::filesystem::path& folder);
// Sets the dump file's path from the identity record and the local time.
void SMakeCrashDumpPath();
void SMakeCrashDumpPath(const quorvan::filesystem::path& folder);
const quorvan::filesystem::path& SCrashDumpPath();

// Stores the type, deletes empty dumps, creates the dump file and lets the
// handlers write dumps. The folder defaults to AppTempFolder.
void SArmCrashDumps(int dumpType);
void SArmCrashDumps(int dumpType, const quorvan::filesystem::path& folder);
void SArmCrashDumpsIfHost(int dumpType);
void SArmCrashDumpsIfHost(int dumpType, const quorvan::filesystem::path& folder);
bool SCrashDumpsSupported();
// Creates the dump file at SCrashDumpPath again.
void SReopenCrashDumpFile();
// The dump type in force; 0 until dumps are armed.
int SCrashDumpType();
bool SCrashDumpsArmed();

// The raw value of "LogFilesDir" when present, else \p defaultFolder.
quorvan::filesystem::path SCrashDumpFolder(const quorvan::filesystem::path& defaultFolder);

bool SAreCrashDumpsSuppressed();
void SEndCrashDumpSuppression();
bool SIsCrashDumpForced();
