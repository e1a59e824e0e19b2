/*
 * Appends text lines to a log file through a queue. Each line from a main or main-like thread is
 * queued and written at once, unless a hold is in force; lines from other threads go to trace
 * output instead. Flush opens the file, appends every queued line with CRLF and closes it again. A
 * failed open or write keeps the unwritten lines for the next flush. The profile log is one such
 * log, placed in the LogFilesDir folder or a default one.
 */
#include "Kestos/diagnostics/ALog.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/files/AFile.h"
#include "Kestos/files/WholeFile.h"
#include "Kestos/text/TString.h"
#include "Kestos/threads/ThreadContext.h"
#include "Kestos/trace/TraceOutput.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace fs = quorvan::filesystem;

namespace {

constexpr std::uint32_t kTextFileType = 22;
constexpr const char* kBannerRule = "#######################################";
constexpr std::size_t kPrintfBufferSize = 2000;

// Lines from other threads would race on the queue and the file.
bool IsMarkedThread() {
  return SIsThreadOfKind(kMainThreadKind) || SIsThreadOfKind(kMainLikeThreadKind);
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  char buffer[64];
  std::tm local{};
  ::localtime_r(&now, &local);
  // asctime_r ends its text with a newline, removed here; its buffer needs at least 26 bytes.
  std::string text = ::asctime_r(&local, buffer) ? buffer : "";
  if (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

// A log that cannot be written keeps its lines; closing must not throw either.
void CloseQuietly(AFile& file) {
  if (!file.IsOpen())
    return;
  try {
    file.Close();
  } catch (...) {
  }
}

} // namespace

void ALogBase::WriteText(const char* text) {
  WriteLine(std::string(), text ? text : "");
}

void ALogBase::WriteTString(const TString& text) {
  WriteLine(std::string(), text.ToUtf8String());
}

void ALogBase::Printf(const char* prefix, const char* format, ...) {
  char buffer[kPrintfBufferSize];
  va_list arguments;
  va_start(arguments, format);
  // Output longer than 1999 characters is cut off by vsnprintf. On an encoding error the line is
  // empty.
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (length < 0)
    buffer[0] = '\0';
  WriteLine(prefix ? prefix : "", buffer);
}

ALog::ALog(const fs::path& file) : mFile(SCreateFileDevice()) {
  mFile->SetPath(file);
  mFile->SetFileType(kTextFileType);
  bool appending = false;
  try {
    if (mFile->Exists()) {
      mFile->Open(AStreamDevice::kModeRead);
      // An existing file smaller than kRestartSize is appended to. A larger or missing file is
      // opened in write mode instead, before the banner.
      appending = static_cast<std::uint64_t>(mFile->GetFileSize()) < kRestartSize;
      mFile->Close();
    }
    if (!appending) {
      mFile->Open(AStreamDevice::kModeWrite);
      mFile->Close();
    }
  } catch (...) {
    // A log that cannot be opened must not end start-up: its lines stay
    // queued, as when a flush fails.
    CloseQuietly(*mFile);
  }
  WriteBanner(appending);
}

ALog::~ALog() {
  if (mFile && mFile->IsOpen())
    try {
      mFile->Close();
    } catch (...) {
    }
}

fs::path ALog::GetPath() const {
  return mFile->GetPath();
}

void ALog::WriteBanner(bool appending) {
  // When appending, a blank line separates this session's banner from the earlier text.
  if (appending)
    WriteLine(std::string(), std::string());
  WriteLine(std::string(), kBannerRule);
  WriteLine(std::string(), "# Opening Log: " + LocalTimeText());
  WriteLine(std::string(), kBannerRule);
  WriteLine(std::string(), std::string());
}

void ALog::WriteLine(const std::string& prefix, const std::string& text) {
  if (!IsMarkedThread()) {
    STraceWriteNamedLine(prefix.c_str(), text.c_str());
    return;
  }
  // A non-empty prefix is joined with ": ", so prefix "Main" and text "ok" give "Main: ok".
  mPending.push_back(prefix.empty() ? text : prefix + ": " + text);
  if (mHoldCounter == 0)
    Flush();
}

void ALog::ChangeIndent(bool release) {
  // Each false adds a hold and each true removes one. Lines are written only by a WriteLine made
  // while the counter is 0, so queued lines wait for the next line after the last release.
  mHoldCounter += release ? -1 : 1;
}

void ALog::Flush() {
  try {
    mFile->Open(AStreamDevice::kModeReadWrite);
    // The file is reopened on every flush and the position moved to its end, so the lines are
    // appended.
    mFile->SetPosition(mFile->GetFileSize());
    while (!mPending.empty()) {
      const std::string& line = mPending.front();
      AStreamDevice::Write(*mFile, line.data(), static_cast<std::uint32_t>(line.size()));
      SWriteTextUtf8(SCrLf(), *mFile);
      // A line is popped only after it and its CRLF are written, so a throw leaves it at the front
      // of the queue.
      mPending.pop_front();
    }
    mFile->Close();
  } catch (...) {
    // The lines not written stay queued for the next flush.
    CloseQuietly(*mFile);
  }
}

fs::path ALog::ProfileLogPath(const fs::path& defaultFolder) {
  const LOptionsHelper::TOption* option = LOptionsHelper::FindLoadedOption("LogFilesDir");
  const fs::path folder = option ? fs::path(option->mRawValue) : defaultFolder;
  // A bare file name would land in whatever the current folder is.
  if (folder.empty())
    return {};
  return folder / fs::path("Profilings.txt");
}

ALog* ALog::InitProfileLog(const fs::path& defaultFolder) {
  const fs::path file = ProfileLogPath(defaultFolder);
  return file.empty() ? nullptr : new ALog(file);
}

ALog* ALog::InitProfileLog() {
  return InitProfileLog(NAppEnv::SLogFilesFolder());
}
