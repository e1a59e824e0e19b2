// ALog: the older class family's plain text log, a file to which whole lines
// are appended with CR LF line ends. A log of 1 MiB or more starts anew when
// it is opened; each opening writes a banner. Only threads marked as the
// main thread (or as main-like) write to the file; other threads' lines go
// to the trace output instead. Lines are queued while the log is held
// (ChangeIndent) and flushed when it is released.
//
// The profile log "Profilings.txt" is one such log, made when the debug
// option "EnableProfileLog" is present (AProfile.h writes to it).
//
// Thread-safety: no lock; only marked threads touch the queue and the file.
// The profile log is installed on the main thread at start-up.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <deque>
#include <string>

class AFile;
class TString;

class ALogBase : public TForgetable {
public:
  virtual void Flush() = 0;
  // True releases one hold, false adds one.
  virtual void ChangeIndent(bool release) = 0;
  // "prefix: text", or the text alone when the prefix is empty.
  virtual void WriteLine(const std::string& prefix, const std::string& text) = 0;

  void WriteText(const char* text);
  // As UTF-8.
  void WriteTString(const TString& text);
  // Formats into 2000 bytes; longer results are cut to 1999 characters.
  [[gnu::format(printf, 3, 4)]] void Printf(const char* prefix, const char* format, ...);
};

class ALog : public ALogBase {
public:
  // Opens (or starts anew) the text file \p file (".txt" is added unless the
  // name has a text extension) and writes the opening banner.
  explicit ALog(const quorvan::filesystem::path& file);
  ~ALog() override;

  void Flush() override;
  void ChangeIndent(bool release) override;
  void WriteLine(const std::string& prefix, const std::string& text) override;

  // Logs of this size or more start anew when opened.
  static constexpr std::uint64_t kRestartSize = 0x100000;

  // "Profilings.txt" in the folder the debug option "LogFilesDir" names, else
  // in \p defaultFolder; empty when that folder is empty.
  static quorvan::filesystem::path ProfileLogPath(const quorvan::filesystem::path& defaultFolder);
  // A new profile log at ProfileLogPath(\p defaultFolder); null when that
  // path is empty.
  static ALog* InitProfileLog(const quorvan::filesystem::path& defaultFolder);
  // The same in the application environment's log folder.
  static ALog* InitProfileLog();

  std::size_t GetPendingCount() const { return mPending.size(); }
  // The file's path, its text extension included.
  quorvan::filesystem::path GetPath() const;

private:
  void Open();
  void WriteBanner(bool appending);

  std::deque<std::string> mPending;
  TRefPtr<AFile> mFile;
  std::int32_t mHoldCounter = 0;
};
