/*
 * Lists processes from the numeric folders of a proc-style root and names each one from its
 * executable link, falling back to the first command-line argument. Also reports the current
 * process id and the parent id as it was at start-up.
 */
#include "quorvan/system/ProcessList.h"

#include "FileText.h"

#include <sys/stat.h>
#include <unistd.h>
#include <string_view>

namespace quorvan::system {

namespace {

// Recorded during static initialisation, so at start-up even when nobody asks
// until much later.
[[maybe_unused]] const std::uint32_t gStartupParent = StartupParentProcessId();

// Everything after the last '/', or the whole path when there is none.
std::string FileNamePart(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> ExecutablePath(const std::string& link) {
  std::string target(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  // A target that fills the whole 4096-byte buffer may have been cut short, so it counts as
  // failure, as does an empty or failed read.
  if (length <= 0 || static_cast<std::size_t>(length) == target.size())
    return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  struct stat status;
  // Strips the " (deleted)" suffix only when no file by the full suffixed name exists, so a file
  // really named with that suffix keeps it.
  if (target.ends_with(kDeleted) && ::lstat(target.c_str(), &status) != 0)
    target.resize(target.size() - kDeleted.size());
  return target;
}

} // namespace

std::optional<std::vector<std::uint32_t>> ListProcessIds(const std::string& procRoot) {
  return detail::ListNumberedEntries(procRoot);
}

std::optional<std::vector<ProcessEntry>> ListProcesses(const std::string& procRoot) {
  std::optional<std::vector<std::uint32_t>> ids = ListProcessIds(procRoot);
  if (!ids)
    return std::nullopt;
  std::vector<ProcessEntry> processes;
  processes.reserve(ids->size());
  for (std::uint32_t id : *ids)
    processes.push_back({id, ProcessName(id, procRoot)});
  return processes;
}

std::string ProcessName(std::uint32_t id, const std::string& procRoot) {
  std::string folder = procRoot + "/" + std::to_string(id);
  if (std::optional<std::string> executable = ExecutablePath(folder + "/exe"))
    return FileNamePart(*executable);
  std::optional<std::string> commandLine = detail::ReadTextFile(folder + "/cmdline");
  if (!commandLine)
    return {};
  // c_str stops at the first NUL, so only the first argument is used. An empty cmdline gives an
  // empty name.
  return FileNamePart(std::string_view(commandLine->c_str()));
}

std::uint32_t CurrentProcessId() {
  return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t StartupParentProcessId() {
  // As a function-local static, the value is fixed by the first call. gStartupParent makes that
  // call during static initialisation, so a later change of parent does not change the answer.
  static const std::uint32_t parent = static_cast<std::uint32_t>(::getppid());
  return parent;
}

} // namespace quorvan::system
