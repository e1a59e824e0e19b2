// A private temporary folder for one test or benchmark: made when the object
// is, removed with everything in it when the object dies. The folder is
// checked: construction throws if it cannot be made, so nothing ever runs on
// an empty path. Folders made in a death test's child process, which never
// runs destructors, are removed by the parent process.
//
// Thread-safety: one object belongs to one thread; objects are independent.
#pragma once

#include <string>
#include <string_view>

namespace quorvan::testing {

class TempFolder {
public:
  // Makes "<base>/<prefix>-XXXXXX", by default in the temporary folder.
  // Throws std::system_error.
  explicit TempFolder(std::string_view prefix = "halvex-test", const std::string& base = {});
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Root() const { return mRoot; }
  // Root() + "/" + relative.
  std::string At(std::string_view relative) const;
  // Writes the file, creating the folders it lies in; returns its path.
  std::string Write(std::string_view relative, std::string_view bytes) const;
  // Creates the folder and those it lies in; returns its path.
  std::string MakeFolder(std::string_view relative) const;
  // The whole file; empty when it cannot be read.
  std::string Read(std::string_view relative) const;

private:
  std::string mRoot;
};

// Removes the folders that child processes of this one (death tests, forked
// copies) made and left behind; runs at exit, when the children are gone.
void RemoveDeathTestLeftovers() noexcept;

} // namespace quorvan::testing
