/*
 * Answers the system folders from the platform's known folders (temporary folder from the standard
 * temp directory), and builds counted providers of either the real or the null kind.
 */
#include "environment/PcSystemPathProvider.h"

#include "Kestos/files/FileUtilities.h"

#include "quorvan/filesystem/KnownFolders.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"

#include <system_error>

namespace fs = quorvan::filesystem;

namespace {

fs::path KnownFolder(fs::known_folder_id id) {
  return fs::path(SGetKnownFolderPath(id));
}

} // namespace

fs::path TPcSystemPathProvider::LocalAppDataFolder() {
  return KnownFolder(fs::known_folder_id::local_app_data);
}

fs::path TPcSystemPathProvider::RoamingAppDataFolder() {
  return KnownFolder(fs::known_folder_id::roaming_app_data);
}

// The folder is logged before it is returned, so each call leaves a log line, even when it is
// empty.
fs::path TPcSystemPathProvider::ProgramDataFolder() {
  fs::path folder = KnownFolder(fs::known_folder_id::common_app_data);
  quorvan::logging::openDefaultLine(quorvan::logging::Level::info)
      << "PcEnvInit: Looking for global app dir at location " << folder;
  return folder;
}

fs::path TPcSystemPathProvider::DocumentsFolder() {
  return KnownFolder(fs::known_folder_id::documents);
}

fs::path TPcSystemPathProvider::TempFolder() {
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  // A failure to find the temporary folder is answered with the empty path, not thrown.
  if (ec)
    return {};
  return folder;
}

TPcSystemPathProviderRef SMakePcSystemPathProvider() {
  return TPcSystemPathProviderRef(new TPcSystemPathProvider);
}

TPcSystemPathProviderRef SMakeNullPcSystemPathProvider() {
  return TPcSystemPathProviderRef(new TNullPcSystemPathProvider);
}
