//===- quorvan/vesk_library/TFileRecord.h - Locations of library items -*- C++ -*-//
//
// A file record names a library item by where it lies, independent of its
// row id: a root (a folder tree on disk, or one of the virtual roots
// "<plugins>", "<keywords>" and "<packs>"), the folders below it and the
// item's own name, with the type, date and size seen on disk. The builders
// make records from a path on disk, a path's text, a plug-in, a keyword path
// or a pack; the path functions turn a disk record back into a path.
//
// On Linux the root of an absolute path is "/" (either separator), so
// "/a/b/c.wav" lies below the root "/" in the folders a and b. Drive and
// network roots keep their Windows text ("C:\", "\\server\").
//
// Thread-safety: records are plain values; copies share TString buffers,
// whose counts are not atomic, so a record belongs to one thread at a time.
// The builders keep no state.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_TFILERECORD_H
#define QUORVAN_VESK_LIBRARY_TFILERECORD_H

#include "Kestos/files/AFileTypes.h"
#include "Kestos/text/TString.h"

#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <functional>
#include <vector>

struct TPackData;

/// The code of "no known file type".
inline constexpr std::uint32_t kNoFileTypeCode = SFourCharCode("----");

/// Where a record's root lies.
enum TFileRecordRootKind : std::uint32_t {
  kDiskRootKind = 0,
  kPluginsRootKind = 1,
  kKeywordsRootKind = 2,
  kPacksRootKind = 3,
};

struct TFileRecord {
  std::uint32_t mRootKind = kDiskRootKind;
  /// "/" or "C:\" for a disk root, else the virtual root's name.
  TString mRootName;
  /// Outermost first.
  std::vector<TString> mFolders;
  /// Empty for a folder and for a root.
  TString mFileName;
  std::uint32_t mFileType = kNoFileTypeCode;
  bool mIsFolder = false;
  /// Whole seconds; 0 when unknown.
  std::int32_t mModDate = 0;
  /// 0 for folders and when unknown.
  std::uint64_t mSize = 0;

  /// The file name; for a folder the last folder name, or the root name
  /// when there are no folders.
  TString Name() const;
  TString RootName() const { return mRootName; }
};

/// A disk item rebuilt from a record; the type is the registry's number.
struct TFilePathInfo {
  quorvan::filesystem::path mPath;
  std::int32_t mModDate = 0;
  std::uint64_t mSize = 0;
  std::uint32_t mFileType = 0;
};

/// A plug-in as the host describes it.
struct TPluginInfo {
  TString mName;
  /// The levels of the plug-in's place in the browser, joined by "::".
  TString mDevicePath;
  TString mDeviceId;
  TString mCreator;

  const TString& DeviceId() const { return mDeviceId; }
  const TString& Creator() const { return mCreator; }
};

extern const TString kPluginsRootName;  // "<plugins>"
extern const TString kKeywordsRootName; // "<keywords>"
extern const TString kPacksRootName;    // "<packs>"

/// The record of an item on disk, with the code of the file-type number
/// \p fileType (a root carries none). A relative or drive-relative path
/// gives the default record; disk errors give no folder, date 0, size 0.
TFileRecord SFileRecordFromDisk(const quorvan::filesystem::path& path, std::uint32_t fileType);
/// SFileRecordFromDisk with the file-type number that \p typeOf gives for
/// the item's folder flag, which the one status read decides.
TFileRecord SFileRecordFromDiskTyped(const quorvan::filesystem::path& path,
                                     const std::function<std::uint32_t(bool isFolder)>& typeOf);
/// SFileRecordFromDisk without type, date and size: what locates the item's
/// row (its names and folder flag), for one status read.
TFileRecord SFileRecordLocationFromDisk(const quorvan::filesystem::path& path);
/// A folder record from the path's text alone; for finding rows only.
TFileRecord SFileRecordFromPath(const quorvan::filesystem::path& path);
/// Below "<plugins>", in the folders of the device path.
TFileRecord SFileRecordFromPlugin(const TPluginInfo& plugin);
/// Below "<keywords>": the trimmed names of the path, the last one the file.
TFileRecord SFileRecordFromKeyword(const TString& keywordPath);
/// Directly below "<packs>".
TFileRecord SFileRecordFromPack(const TPackData& pack);

/// The root name with every folder name appended.
quorvan::filesystem::path SFolderPathOfFileRecord(const TFileRecord& record);
/// The disk item of a disk record; empty for other roots, and with
/// \p checkDisk also when the disk holds no item of the record's kind there.
TFilePathInfo SFilePathInfoFromRecord(const TFileRecord& record, bool checkDisk);
/// Root name, folders joined by "\", "\", file name.
TString SFileRecordText(const TFileRecord& record);
/// The disk holds a folder (folder record) or a regular file there.
bool SFileRecordExistsOnDisk(const TFileRecord& record);

#endif // QUORVAN_VESK_LIBRARY_TFILERECORD_H
