#include "process/ShellOpen.h"

#include "quorvan/system/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace NShellOpen {

namespace {
constexpr auto kOpenerWait = std::chrono::seconds(5);
constexpr auto kPollInterval = std::chrono::milliseconds(10);

constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kOutOfMemory = 8;
constexpr int kOutOfResources = 0;
constexpr int kAssociationInvalid = 27;
constexpr int kNoAssociation = 31;
} // namespace

int SResultOfSpawnError(int error) {
  switch (error) {
  case ENOENT:
    return kNoAssociation; // no opener installed
  case EACCES:
  case EPERM:
    return kAccessDenied;
  case ENOMEM:
    return kOutOfMemory;
  default:
    return kOutOfResources;
  }
}

// xdg-open: 1 bad arguments, 2 a named file is missing, 3 a tool it needs
// is missing, 4 the action failed.
int SResultOfExitCode(int exitCode) {
  switch (exitCode) {
  case 0:
    return kSuccess;
  case 2:
    return kFileNotFound;
  case 3:
    return kNoAssociation;
  default:
    return kAssociationInvalid;
  }
}

int SOpenWithDesktop(const std::string& url) {
  // The opener would read a leading "-" as one of its options.
  if (url.empty() || url[0] == '-')
    return kFileNotFound;
  pid_t child = 0;
  if (int error = quorvan::system::SpawnProcess("xdg-open", {"xdg-open", url}, child))
    return SResultOfSpawnError(error);
  auto deadline = std::chrono::steady_clock::now() + kOpenerWait;
  quorvan::system::ChildStatus status;
  while (quorvan::system::PollChild(child, status) == 0 && status.running) {
    if (std::chrono::steady_clock::now() >= deadline) {
      quorvan::system::ReapChildWhenEnded(child);
      return kSuccess;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return status.running ? kOutOfResources : SResultOfExitCode(status.exitCode);
}

} // namespace NShellOpen
