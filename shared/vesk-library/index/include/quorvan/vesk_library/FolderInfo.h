//===- quorvan/vesk_library/FolderInfo.h - Folder kinds and information -*- C++ -*-//
//
// Library folders are classified from what they hold on disk and from their
// folder information (the properties in "Quorvan Folder Info/Properties.cfg",
// read by an installable reader) into the folder types 71 plain, 72 project,
// 73 device, 74 pack, 75 backup and 76 templates. Also the folder
// information built from stored metadata, and the candidate names of new
// project folders. Reading degrades to "no information"; classification
// never fails.
//
// Thread-safety: functions of disk state with no state of their own. The
// reader slot sFolderInfoReader is a plain pointer: whoever installs a
// reader does so before other threads read folder information.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FOLDERINFO_H
#define QUORVAN_VESK_LIBRARY_FOLDERINFO_H

#include "Kestos/text/TString.h"
#include "Kestos/values/TVersion.h"

#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/Metadata.h"

#include <cstdint>
#include <functional>

class TFileSystem;

/// The folder types of the file-type registry.
inline constexpr std::uint32_t kPlainFolderType = 71;
inline constexpr std::uint32_t kProjectFolderType = 72;
inline constexpr std::uint32_t kDeviceFolderType = 73;
inline constexpr std::uint32_t kPackFolderType = 74;
inline constexpr std::uint32_t kBackupFolderType = 75;
inline constexpr std::uint32_t kTemplatesFolderType = 76;

/// The folder information; default-constructed it is the empty record.
struct TProjectFolderInfo {
  bool mIsProtectedFolder = false; // "FoPr"
  bool mHiddenInBrowse = false;    // "FoHC"
  bool mIsTemplatesFolder = false; // "FoTp"
  bool mBuiltinContent = false;    // "FoBt"
  TString mDeviceId;               // "DvId", else "FoDv"
  TString mDeviceFolderEquivalent; // "FoDE"
  TString mDeviceType;             // "DvTy"
  TString mPackId;                 // "PaId"
  TString mPackDisplayName;        // "PaNm"
  TVersion mPackVersion;           // "PaVr"
  TString mSourceVendor;           // "PaVn"
};

/// Reads a folder's "Properties.cfg"; the format is the reader's.
class IFolderInfoReader {
public:
  /// True when it filled \p info from \p propertiesFile.
  virtual bool ReadFolderInfo(const quorvan::filesystem::path& propertiesFile,
                              TProjectFolderInfo& info) = 0;

protected:
  ~IFolderInfoReader() = default;
};

/// The installed reader; null unless code that embeds the library sets it.
extern IFolderInfoReader* sFolderInfoReader;

/// F / "Quorvan Folder Info" / "Properties.cfg" when that is a regular file,
/// else the empty path.
quorvan::filesystem::path SPropertiesFilePath(const quorvan::filesystem::path& folder);
/// The same for "Metadata.cfg".
quorvan::filesystem::path SMetadataFilePath(const quorvan::filesystem::path& folder);
/// Both files are regular files.
bool SHasFolderInfoFiles(const quorvan::filesystem::path& folder);

/// Fills \p info through the installed reader; false, with \p info untouched,
/// without a reader, a properties file or a successful read.
bool SReadFolderInfo(const quorvan::filesystem::path& folder, TProjectFolderInfo& info);

/// The record stored in the library while the properties file's date still
/// equals its row's and the folder's metadata holds folder keys, else the
/// file read through the installed reader; the empty record without a
/// reader, a properties file or a successful read.
TProjectFolderInfo SReadFolderInfoCached(TFileSystem& fileSystem,
                                         const quorvan::filesystem::path& folder);

/// The record from stored folder keys.
TProjectFolderInfo SFolderInfoFromMetadata(const quorvan::vesk_library::Metadata& metadata);
/// The record holds "FoDv", "FoPr", "FoTp" or "PaId".
bool SHasFolderInfoKeys(const quorvan::vesk_library::Metadata& metadata);

/// Has a parent, and holds the folder "Quorvan Project Info" or the file
/// "Quorvan Project Info.cfg".
bool SIsProjectFolder(const quorvan::filesystem::path& folder);
/// A folder "Backup" directly in a project folder.
bool SIsBackupFolder(const quorvan::filesystem::path& folder);
/// A folder "Templates" directly in a project folder or in a folder with
/// both folder-information files.
bool SIsTemplatesFolder(const quorvan::filesystem::path& folder);

/// The folder type by the folder information read from disk, else by the
/// disk tests alone.
std::uint32_t SFolderFileType(const quorvan::filesystem::path& folder);
/// The folder type by a record the caller holds, then the disk tests.
std::uint32_t SFolderFileTypeFromInfo(const quorvan::filesystem::path& folder,
                                      const TProjectFolderInfo& info);

/// Candidate paths of a new project folder by attempt number: the base name,
/// "-" and the number from attempt 1 on, in normal form and ending in
/// " Project".
using TProjectFolderNameGenerator = std::function<quorvan::filesystem::path(std::int32_t)>;
/// A base name that is absolute or climbs out with ".." is made one safe
/// file name first, so that no candidate leaves the folder it is tried in.
TProjectFolderNameGenerator SProjectFolderNameGenerator(const quorvan::filesystem::path& baseName);
/// The base name "<yyyy-mm-dd> <hhmmss> Temp" of the local time when the
/// generator is made.
TProjectFolderNameGenerator STempProjectFolderNameGenerator();

#endif // QUORVAN_VESK_LIBRARY_FOLDERINFO_H
