// Snapshots of the running processes, read from /proc, standing in for the
// Windows process snapshots. A process's name is the file name of its
// executable (the target of /proc/<id>/exe, without the " (deleted)" mark of
// a removed file), else the file-name part of its argv[0] (the first
// NUL-terminated field of /proc/<id>/cmdline); kernel threads have neither
// and are listed with an empty name.
//
// Also the ids of this process and of its parent as it was at start-up: an
// orphan is adopted by another process, so the current parent tells nothing
// about whether the one that started us still runs.
//
// Thread-safety: no state besides the start-up parent, which is recorded
// during static initialisation; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvan::system {

inline constexpr const char* kProcRoot = "/proc";

struct ProcessEntry {
  std::uint32_t id = 0;
  std::string name; // as the file system gives it (UTF-8 by convention)
};

// The ids of all processes; nothing when the folder cannot be listed.
std::optional<std::vector<std::uint32_t>> ListProcessIds(const std::string& procRoot = kProcRoot);

// The processes with their names; nothing when the folder cannot be listed.
std::optional<std::vector<ProcessEntry>> ListProcesses(const std::string& procRoot = kProcRoot);

// The name of one process by the rule above; empty when it has none (or has
// ended).
std::string ProcessName(std::uint32_t id, const std::string& procRoot = kProcRoot);

std::uint32_t CurrentProcessId();

// getppid() as it was when the process started.
std::uint32_t StartupParentProcessId();

} // namespace quorvan::system
