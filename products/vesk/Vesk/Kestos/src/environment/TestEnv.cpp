/*
 * Provides test helpers: a process-wide test flag with a scoped override, the location of the test
 * files, and a temporary folder that removes its tree on destruction unless kept. STestFilesFolder
 * prefers the loaded "_TestFiles" option and otherwise builds the path from the development root
 * found from the executable.
 */
#include "Kestos/environment/TestEnv.h"

#include "Kestos/diagnostics/LogLineOpeners.h"
#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/environment/AppPaths.h"
#include "quorvan/filesystem/FilesystemError.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/system/TemporaryFolder.h"

#include <system_error>

namespace fs = quorvan::filesystem;

namespace NTestEnv {

bool sTestFlag = false;

// Clears the flag and returns a function that restores the saved value. The caller must call it,
// and nested overrides must be restored in reverse order to end with the right value.
std::function<void()> SScopedFlagOverride() {
  const bool saved = sTestFlag;
  sTestFlag = false;
  return [saved] { sTestFlag = saved; };
}

fs::path STestFilesFolder() {
  if (const LOptionsHelper::TOption* option = LOptionsHelper::FindLoadedOption("_TestFiles")) {
    // An option that is present with an empty value gives an empty path and does not fall back to
    // the development root.
    if (option->mRawValue.empty()) {
      SOpenDefaultErrorLine() << "TestEnv: '_TestFiles' option without parameter";
      return {};
    }
    return fs::path(option->mRawValue);
  }
  const fs::path root = SFindDevelopmentRoot(SExecutablePath());
  if (root.empty())
    return {};
  return fs::normalize(root / fs::path("products/vesk/test-files"));
}

TTempFolder::TTempFolder(const std::string& name) : mName(name) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error)
    throw fs::filesystem_error("TTempFolder: no temporary folder", base, error);
  try {
    mPath = fs::path(quorvan::system::MakeTemporaryFolder(base.string(), name));
  } catch (const std::system_error& failure) {
    // A failed creation is reported as filesystem_error, naming the folder pattern made from the
    // name plus "-XXXXXX".
    throw fs::filesystem_error("TTempFolder: cannot create folder",
                               base / fs::path(name + "-XXXXXX"), failure.code());
  }
}

TTempFolder::~TTempFolder() {
  Cleanup();
}

void TTempFolder::Cleanup() {
  // mPath is cleared after removal, so a second Cleanup, including the destructor's, does nothing.
  if (mKeep || mPath.empty())
    return;
  quorvan::system::RemoveFolderTree(mPath.string());
  mPath = fs::path();
}

} // namespace NTestEnv
