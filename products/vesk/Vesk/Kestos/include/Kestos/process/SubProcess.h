// TSubProcess: starts another program, keeps hold of the started process and
// lets its owner ask whether it still runs, end it and lower its priority.
// The arguments reach the program as an argument vector, never through a
// shell; the quoted argument text exists for the log. Failures are logged on
// the "default" channel and leave the object usable; nothing is thrown.
//
// Thread-safety: none; an object is driven by one thread.
#pragma once

#include "Kestos/text/TString.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <sys/types.h>

class TSubProcess {
public:
  // Windows priority classes by level: normal, below normal (1 to 3), idle.
  static constexpr int kPriorityLevelCount = 5;
  static constexpr int kNiceValues[kPriorityLevelCount] = {0, 10, 10, 10, 19};

  // The window mode has no effect here: 0 shows, 1 hides the program's window.
  explicit TSubProcess(const TString& executable, std::int32_t windowMode = 0);
  TSubProcess(const TSubProcess&) = delete;
  TSubProcess& operator=(const TSubProcess&) = delete;
  // Lets a process that still runs go on; it is reaped when it ends.
  virtual ~TSubProcess();

  // The id of the started process; 0 when there is none.
  virtual std::uint32_t GetProcessId() const;

  // Each argument in double quotes, without its trailing backslashes, and
  // followed by a blank. The program itself gets the arguments unchanged.
  void SetArguments(const std::vector<TString>& arguments);
  const TString& GetArgumentText() const { return mArgumentText; }
  const TString& GetExecutable() const { return mExecutable; }
  std::int32_t GetWindowMode() const { return mWindowMode; }

  // The start is complete when this returns, so waitForStart changes
  // nothing. A process started earlier and still held is let go first.
  void Start(bool waitForStart);
  // False without a process, and once it has ended.
  bool IsRunning();
  // Kills the process at once; afterwards the object holds none.
  void Terminate();
  // Level 0 to 4 (kNiceValues).
  void SetPriority(int level);

  // The exit code once IsRunning has seen the process end (128 + the signal
  // when a signal ended it); nothing before that or without a process.
  std::optional<int> GetExitCode() const { return mExitCode; }

private:
  void LetGo();

  TString mExecutable;
  TString mArgumentText;
  std::int32_t mWindowMode;
  pid_t mProcess = 0;
  std::vector<TString> mArguments;
  // Set once the process has ended and been reaped (by us or, failing that,
  // by someone else): its id is then no longer ours to signal.
  bool mReaped = false;
  std::optional<int> mExitCode;
};
