/*
 * Runs an executable as a child process and tracks it by pid. Start spawns with the stored
 * arguments after letting go of any earlier child. IsRunning polls and, once the child has ended,
 * records its exit code and marks it reaped so its pid is not signalled again. Terminate kills an
 * unreaped child. LetGo, also run by the destructor, hands a still-running child off to be reaped
 * when it ends, then forgets it.
 */
#include "Kestos/process/SubProcess.h"

#include "Kestos/files/TStringPathConversions.h"
#include "Kestos/process/SystemInfo.h"
#include "Kestos/text/TStringBuffer.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/system/ChildProcess.h"

#include <cerrno>
#include <string>

namespace {

using quorvan::logging::Level;
using quorvan::logging::openDefaultLine;

std::string ErrorText(int error) {
  return SGetWindowsErrorText(static_cast<std::uint32_t>(error));
}

TString ShownExecutable(const TString& executable) {
  return quorvan::filesystem::SEscapedPathText(quorvan::filesystem::SToPath(executable));
}

} // namespace

TSubProcess::TSubProcess(const TString& executable, std::int32_t windowMode)
    : mExecutable(executable), mWindowMode(windowMode) {}

TSubProcess::~TSubProcess() {
  LetGo();
}

std::uint32_t TSubProcess::GetProcessId() const {
  return static_cast<std::uint32_t>(mProcess);
}

void TSubProcess::SetArguments(const std::vector<TString>& arguments) {
  TStringBuffer text;
  for (const TString& argument : arguments)
    text << u'"' << argument.TrimmedRight(u"\\") << u'"' << u' ';
  mArgumentText = text.ToString();
  mArguments = arguments;
}

void TSubProcess::Start(bool /*waitForStart*/) {
  LetGo();
  // Paths take either separator; the system knows only '/'.
  const std::string program = mExecutable.Replace(u'\\', u"/").ToUtf8String();
  std::vector<std::string> argv{program};
  for (const TString& argument : mArguments)
    argv.push_back(argument.ToUtf8String());

  pid_t child = 0;
  if (const int error = quorvan::system::SpawnProcess(program, argv, child)) {
    openDefaultLine(Level::warn) << "SubProcess: Start of executable '"
                                 << ShownExecutable(mExecutable)
                                 << "' failed: " << ErrorText(error);
    // mProcess stays 0 here because LetGo cleared it, so IsRunning then reports false.
    return;
  }
  mProcess = child;
}

bool TSubProcess::IsRunning() {
  if (mProcess == 0 || mReaped)
    return false;
  quorvan::system::ChildStatus status;
  if (const int error = quorvan::system::PollChild(mProcess, status)) {
    openDefaultLine(Level::warn) << "SubProcess: Can't check whether executable '"
                                 << ShownExecutable(mExecutable)
                                 << "' is running: " << ErrorText(error);
    // Not ours to wait for any more (ECHILD): never signal that id again.
    mReaped = error == ECHILD;
    return false;
  }
  if (!status.running) {
    // Once the child has ended, mReaped stops later polls and kills from reaching a pid that may
    // be reused.
    mReaped = true;
    mExitCode = status.exitCode;
  }
  return status.running;
}

void TSubProcess::Terminate() {
  if (mProcess == 0)
    return;
  // A process that has ended already needs no killing.
  if (!mReaped) {
    if (const int error = quorvan::system::KillChild(mProcess)) {
      openDefaultLine(Level::warn)
          << "SubProcess: Termination of executable '" << ShownExecutable(mExecutable)
          << "' failed: " << ErrorText(error);
      // A failed kill keeps the pid, so Terminate can be tried again.
      return;
    }
  }
  mProcess = 0;
  mReaped = false;
  mExitCode.reset();
}

void TSubProcess::SetPriority(int level) {
  int error = 0;
  // The level indexes kNiceValues, so only 0 to kPriorityLevelCount - 1 are accepted.
  if (level < 0 || level >= kPriorityLevelCount)
    error = EINVAL;
  else if (mProcess == 0 || mReaped)
    error = ESRCH; // never pid 0, which would mean this process
  else
    error = quorvan::system::SetProcessNiceValue(mProcess, kNiceValues[level]);

  if (error) {
    openDefaultLine(Level::error) << "Vesk: Failed to set process priority " << level << " for pid "
                                  << GetProcessId() << " (errno: " << error << ")";
    return;
  }
  openDefaultLine(Level::info) << "Vesk: Set process priority " << level << " for pid "
                               << GetProcessId();
}

void TSubProcess::LetGo() {
  if (mProcess != 0 && !mReaped) {
    quorvan::system::ChildStatus status;
    // A running child is handed off to be reaped when it exits rather than waited for here.
    if (quorvan::system::PollChild(mProcess, status) == 0 && status.running)
      quorvan::system::ReapChildWhenEnded(mProcess);
  }
  mProcess = 0;
  mReaped = false;
  mExitCode.reset();
}
