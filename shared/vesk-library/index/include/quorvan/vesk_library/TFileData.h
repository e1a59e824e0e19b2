//===- quorvan/vesk_library/TFileData.h - Rows leaving the library database -*- C++ -*-//
//
// The plain records in which the library database hands its rows to the
// rest of the system: a browser row (TFileData), the export view of an item,
// a content pack, a plug-in and a plug-in module of the scan tables, the
// user data that survives a rescan, a colour triple, a library folder, a
// virtual folder's definition and the keyword maps of the keyword edits.
// FileDataReaders.h fills the rows from statements.
//
// Colour sets never carry bit 0: in the database that bit only marks that
// colours were written.
//
// Thread-safety: plain values; copies share TString buffers, whose counts
// are not atomic, so a record belongs to one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_TFILEDATA_H
#define QUORVAN_VESK_LIBRARY_TFILEDATA_H

#include "Kestos/text/TString.h"
#include "Kestos/text/TUri.h"

#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

/// The feature version whose sound-analysis values are current.
inline constexpr std::int32_t kCurrentFeatureVersion = 15;
/// Bits of files.flags that the records show.
inline constexpr std::int64_t kSyncedFileFlag = 256;
inline constexpr std::int64_t kHasFeaturesFileFlag = 1024;

/// The colour bits of a files.colors value.
inline constexpr std::uint32_t SColorBits(std::uint32_t colors) noexcept {
  return colors & ~std::uint32_t(1);
}

/// One row of a browser query.
struct TFileData {
  TString mName;
  std::int32_t mFileId = 0;
  std::int32_t mModDate = 0;
  std::int64_t mSize = 0;
  std::int32_t mUseCount = 0;
  std::int32_t mPlaceId = 0;
  TString mPlaceName;
  std::uint32_t mFileType = kNoFileTypeCode;
  std::uint32_t mSubtype = 0;
  /// Plug-in rows only.
  TString mDevicePath;
  TString mDeviceId;
  std::uint32_t mColors = 0;
  std::int32_t mDeviceType = 0;
  TString mEditSource;
  std::int32_t mEditDate = 0;
  bool mSynced = false;
  bool mDirectMatch = false;
  bool mHasFeatures = false;
  bool mFeaturesCurrent = false;
  TString mTypeShortName;
};

/// The colours and keywords of one item, for export.
struct TExportData {
  std::int32_t mFileId = 0;
  std::int32_t mParentId = 0;
  std::int32_t mPlaceId = 0;
  /// places.folder_kind; -1 when not read.
  std::int32_t mFolderKind = -1;
  std::uint32_t mFileType = kNoFileTypeCode;
  std::uint32_t mColors = 0;
  /// UTF-8.
  std::string mName;
  std::set<TString> mKeywords;
  std::set<TString> mUserKeywords;
};

/// One installed or available content pack.
struct TPackData {
  std::int32_t mFileId = 0;
  TString mPackId;
  /// The display name when the pack has one, else the row's name.
  TString mName;
  TString mVendor;
  TString mAnnotation;
  TString mVersion;
  std::uint32_t mFileType = 0;
  std::int64_t mDownloadSize = 0;
  std::int64_t mInstallationSize = 0;
  TUri mDownloadUrl{TString()};
  TUri mPageUrl{TString()};
  bool mDirectMatch = false;
};

/// Scheme, authority flag, authority, path, query and fragment are equal.
inline bool SUrisEqual(const TUri& a, const TUri& b) {
  return a.GetScheme() == b.GetScheme() && a.HasAuthority() == b.HasAuthority() &&
         a.GetAuthority() == b.GetAuthority() && a.GetPath() == b.GetPath() &&
         a.GetQuery() == b.GetQuery() && a.GetFragment() == b.GetFragment();
}

/// One plug-in of the scan tables.
struct TPluginData {
  std::int32_t mPluginId = 0;
  std::int32_t mModuleId = 0;
  bool mEnabled = false;
  quorvan::filesystem::path mModulePath;
  quorvan::filesystem::path mDomainRelativePath;
  TString mName;
  TString mVendor;
  TString mVersion;
  TString mSdkVersion;
  TString mDomainId;
  TString mDeviceIdentifier;
  std::uint32_t mScanState = 0;
  std::uint32_t mProcessor = 0;
  std::uint32_t mFlags = 0;
};

/// One module of the scan tables.
struct TPluginModuleData {
  std::int32_t mModuleId = 0;
  quorvan::filesystem::path mPath;
  quorvan::filesystem::path mDomainRelativePath;
  /// The architecture asked for.
  std::uint32_t mArch = 0;
  std::uint32_t mProcessor = 0;
  std::uint32_t mScanState = 0;
  TString mDomainId;
  /// UTF-8.
  std::string mFingerprint;
};

/// What survives a rescan of one item.
struct TUserData {
  quorvan::filesystem::path mPath;
  std::uint32_t mUseCount = 0;
  std::uint32_t mColors = 0;
  /// Adds every non-transient value to an empty set; no version, no code.
  quorvan::vesk_library::MetadataUpdate mMetadata;
};

struct TColorTriple {
  std::int32_t mFirst = 0;
  /// Colour bits only.
  std::uint32_t mColors = 0;
  std::int32_t mThird = 0;
};

// One library folder: the host's folder list and the places it becomes.
struct TLibraryFolder {
  std::uint32_t mFileId = 0;
  std::uint32_t mFolderKind = 0;
  TString mName;
};

// One virtual folder with the name patterns that fill it.
struct TVirtualFolderDefinition {
  TString mName;
  std::uint32_t mGroupId = 0;
  std::vector<TString> mNamePatterns;
};

// File id to the keyword paths it carries as user keywords.
using TUserKeywordsByFileId = std::unordered_map<std::uint32_t, std::vector<TString>>;
// File id to its user keywords before and after a keyword rename.
using TRenamedKeywordsByFileId =
    std::map<std::uint32_t, std::pair<std::vector<TString>, std::vector<TString>>>;

#endif // QUORVAN_VESK_LIBRARY_TFILEDATA_H
