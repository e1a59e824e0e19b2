// Services that let tests and developers run the framework against test
// data: where the test files are, a process-wide test flag that a scope can
// clear for its duration, and a scratch folder that removes itself.
//
// Thread-safety: the flag is a plain byte; change it on one thread only. A
// TTempFolder belongs to one thread; STestFilesFolder only reads.
#pragma once

#include "quorvan/filesystem/Path.h"

#include <functional>
#include <string>

namespace NTestEnv {

// False at start; only SScopedFlagOverride changes it.
extern bool sTestFlag;

// Clears the flag and returns the function that puts the value back that it
// had before; every copy of that function restores the same value. The
// caller calls it when its scope ends.
std::function<void()> SScopedFlagOverride();

// The debug option "_TestFiles" when given (empty, with an error line, when
// it has no value); else "products/vesk/test-files" of the development
// checkout that holds the executable; else the empty path.
quorvan::filesystem::path STestFilesFolder();

// A scratch folder: removed with everything in it by Cleanup or the
// destructor unless kept.
class TTempFolder {
public:
  // Creates a new folder whose name begins with \p name in the system's
  // temporary folder. Throws quorvan::filesystem::filesystem_error when it
  // cannot be created.
  explicit TTempFolder(const std::string& name);
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  ~TTempFolder();

  // Unless kept: removes the folder, ignoring errors, and empties the path.
  void Cleanup();

  const std::string& GetName() const { return mName; }
  const quorvan::filesystem::path& GetPath() const { return mPath; }
  bool GetKeep() const { return mKeep; }
  void SetKeep(bool keep) { mKeep = keep; }

private:
  std::string mName;
  quorvan::filesystem::path mPath;
  bool mKeep = false;
};

} // namespace NTestEnv
