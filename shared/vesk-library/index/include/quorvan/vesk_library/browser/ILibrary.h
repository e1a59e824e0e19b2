//===- quorvan/vesk_library/browser/ILibrary.h - Library queries -*- C++ -*-===//
//
// NFileSystemLibrary::ILibrary: what the browser asks of the library: file
// library folders and places, file data, samples, keywords, use counts
// (more come with the label queries). Without a usable database every
// operation answers its empty value.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_ILIBRARY_H
#define QUORVAN_VESK_LIBRARY_BROWSER_ILIBRARY_H

#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/components/TDevicesLabelDbComponent.h"
#include "quorvan/vesk_library/components/TZ4VLabelDbComponent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace NFileSystemLibrary {

class ILibrary {
public:
  // Places.
  // The top-level places afterwards.
  virtual std::vector<TLibraryFolder>
  SetLibraryFolders(const std::vector<TLibraryFolder>& folders) = 0;
  virtual std::vector<TLibraryFolder> LoadLibraryRoots() = 0;
  virtual void StoreUnavailablePlaces(const std::vector<quorvan::filesystem::path>& paths) = 0;
  // The tree of the old path loses the unused mark and moves to the new one.
  virtual void MoveTreeToPath(const quorvan::filesystem::path& oldPath,
                              const quorvan::filesystem::path& newPath) = 0;
  // \p pattern is a LIKE pattern; an ancestor id below 1 searches the whole
  // library. Files gone from disk are left out.
  virtual std::vector<quorvan::filesystem::path> FindFilesByName(const TString& pattern,
                                                                 std::int32_t ancestorId) = 0;
  virtual bool IsBelowReadOnlyLibraryRoot(const quorvan::filesystem::path& path) = 0;
  // Labels: sounds, the tag folders of instrument presets.
  virtual std::vector<TString> FindSoundsTagFolders(const std::string& searchTerm,
                                                    const THotSwapFilter& filter) = 0;
  virtual std::vector<TFileData> FindSoundsFilesForTagFolder(const TString& tagFolderName,
                                                             const std::string& searchTerm) = 0;
  // Labels: the patching product. The category names with content, the
  // presets of one device file, a category's patches or bare devices, and
  // the patch a preset refers to (the default for an id below 1).
  virtual std::vector<TString> FindZ4VTagFolders(const std::string& searchTerm,
                                                 const THotSwapFilter& filter) = 0;
  virtual std::vector<TFileData> GetZ4VDevicePresets(std::uint32_t fileId,
                                                     const std::string& searchTerm) = 0;
  // \p unused is not read.
  virtual std::vector<TFileData> GetZ4VPatchesOrDevices(const TString& categoryName,
                                                        const std::string& searchTerm,
                                                        const std::string& unused,
                                                        bool bareDevices) = 0;
  virtual TPatchRef GetPatchRef(std::uint32_t fileId) = 0;
  // Labels: built-in devices, their preset folders and presets.
  virtual std::vector<TString> GetPresetFoldersForBuiltinDevice(std::uint32_t groupId,
                                                                const TString& deviceId,
                                                                const std::string& searchTerm) = 0;
  virtual std::vector<TFileData> GetBuiltinDevices(std::uint32_t groupId, std::uint32_t deviceType,
                                                   const std::string& searchTerm,
                                                   const THotSwapFilter& filter) = 0;
  virtual std::vector<TFileData> GetPresetsForBuiltinDevice(std::uint32_t groupId,
                                                            const TString& deviceId,
                                                            const TString& virtualFolderName,
                                                            const std::string& searchTerm) = 0;
  // Empty for an id below 1 or without a row.
  virtual TString GetDeviceIdForDeviceFolder(std::uint32_t folderId) = 0;
  virtual std::vector<TFileData>
  GetPresetsForBuiltinDeviceFolder(const TString& deviceId, const TString& deviceName,
                                   const std::string& searchTerm) = 0;
  virtual bool HasOtherPresetsFolder(std::uint32_t groupId, const TString& deviceId,
                                     const TString& deviceName, const std::string& searchTerm) = 0;
  virtual std::vector<TFileData> GetOtherUserPresets(std::uint32_t groupId, const TString& deviceId,
                                                     const TString& deviceName,
                                                     const std::string& searchTerm) = 0;
  // End of built-in devices.
  // Labels: drums. The Drum Kivet presets, the bare Drum Kivet device of
  // the core library, and the "Drum Hits" virtual folders of group 3.
  virtual std::vector<TFileData> GetAllDrumKivets(const std::string& searchTerm,
                                                  const THotSwapFilter& filter) = 0;
  virtual std::vector<TFileData> GetBareDrumKivet(const std::string& searchTerm,
                                                  const THotSwapFilter& filter) = 0;
  // Empty or the one entry "Drum Hits".
  virtual std::vector<TString> DoVirtualFoldersExist(const std::string& searchTerm,
                                                     const THotSwapFilter& filter) = 0;
  virtual std::vector<TString> FindVirtualFolders(const std::string& searchTerm,
                                                  const THotSwapFilter& filter) = 0;
  virtual std::vector<TFileData> FindFilesInVirtualFolder(const TString& virtualFolderName,
                                                          const std::string& searchTerm,
                                                          const THotSwapFilter& filter) = 0;
  // Labels: the visible files of some kinds below library places, then the
  // songs in templates folders.
  virtual std::vector<TFileData> GetFilesOrFoldersForMask(const std::string& searchTerm,
                                                          std::uint32_t fileKindMask) = 0;
  virtual std::vector<TFileData> GetTemplateSongs(const std::string& searchTerm) = 0;
  // Labels: the grandchildren of a folder; empty for an id below 1.
  virtual std::vector<TFileData> GetGrandChildren(std::int32_t grandparentId,
                                                  const std::string& searchTerm,
                                                  const THotSwapFilter& filter) = 0;
  // The rows named by the file's integer values under \p key.
  virtual std::vector<TFileData> GetMetadataSampleData(std::uint32_t fileId, std::uint32_t key) = 0;
  virtual std::vector<TFileData> GetSamplesWithAncestor(std::uint32_t ancestorId) = 0;
  // Labels: packs.
  virtual std::vector<TPackData> LoadPacks(const std::string& searchTerm,
                                           const THotSwapFilter& filter) = 0;
  // Labels: the children of a folder; id 0 lists the top-level rows.
  virtual std::vector<TFileData> GetChildren(std::uint32_t fileId, const std::string& searchTerm,
                                             const THotSwapFilter& filter) = 0;
  virtual TFileData GetFileDataForPath(const quorvan::filesystem::path& path) = 0;
  virtual TFileData GetFileData(std::uint32_t fileId) = 0;
  // Patching-product files of a subtype (and product id), user folders too.
  virtual std::vector<std::int32_t>
  GetZ4VSubtypeFileIds(std::uint32_t subtype, std::optional<std::uint32_t> productId) = 0;
  // Library-wide resets.
  virtual void ResetAllColors() = 0;
  virtual void RemoveAllKeywords() = 0;
  // Sound analysis.
  // Drops every file's feature values, then raises their update counter.
  virtual void RemoveAllFeatureValues() = 0;
  // Every plug-in row counts as outdated afterwards.
  virtual void ResetScannerVersionForAllPlugins() = 0;
  // Labels: plug-ins.
  virtual std::vector<TFileData> LoadEnabledPlugins(const std::string& searchTerm,
                                                    const THotSwapFilter& filter) = 0;
  virtual std::vector<TFileData> GetPluginPresets(const TString& deviceId,
                                                  const std::string& searchTerm) = 0;
  virtual void RemoveAllPluginFiles() = 0;
  virtual void ReplaceVirtualFolders(const std::vector<TVirtualFolderDefinition>& folders) = 0;
  // Rows of plug-ins missing from \p installed are disabled, not deleted.
  virtual void SyncDisabledPlugins(const std::vector<TPluginInfo>& installed) = 0;
  // Packs: the stored list becomes \p packs.
  virtual void SynchronizeAvailablePacks(const std::vector<TPackData>& packs) = 0;
  virtual void SynchronizeUnavailablePacks(const std::vector<TPackData>& packs) = 0;
  virtual void PostSynchronizeAvailablePacks(const std::vector<TPackData>& packs) = 0;
  virtual void PostSynchronizeUnavailablePacks(const std::vector<TPackData>& packs) = 0;
  // The new count; kUseCountUnknown without a database or when it fails.
  virtual std::uint32_t IncreaseUseCount(std::uint32_t fileId) = 0;
  virtual void PostIncreaseUseCount(std::uint32_t fileId) = 0;
  virtual void SetUseCount(std::uint32_t fileId, std::uint32_t count) = 0;
  virtual void PostSetUseCount(std::uint32_t fileId, std::uint32_t count) = 0;
  virtual std::uint32_t GetMaxUseCount() = 0;
  // Labels: user folders (places of kind 2) holding what fits \p filter.
  virtual std::vector<std::int32_t> FetchAllUserFolders(const THotSwapFilter& filter) = 0;
  // Colours; each write marks the rows for export.
  virtual void SetColor(std::uint32_t fileId, std::int32_t colorIndex, bool set) = 0;
  virtual void SetAllColors(std::uint32_t fileId, std::uint32_t colors) = 0;
  // The folder itself and its children that are not folders.
  virtual void ResetColorForItemAndNonFolderChildren(std::uint32_t folderId) = 0;
  virtual void ResetColorForItemAndDescendants(std::uint32_t fileId) = 0;
  // Keywords and devices.
  // Every user keyword of each file goes; nothing is marked for export.
  virtual void ClearUserKeywords(const std::vector<std::uint32_t>& fileIds) = 0;
  // Colours, posted to the file register when one is set.
  virtual void PostSetColor(std::uint32_t fileId, std::int32_t colorIndex, bool set) = 0;
  virtual void PostSetAllColors(std::uint32_t fileId, std::uint32_t colors) = 0;
  // \p colorIndex is never negative.
  virtual bool FileWithColorExists(std::int32_t colorIndex) = 0;
  // Labels: the items of one colour (\p colorIndex never negative), then
  // the coloured plug-ins.
  virtual std::vector<TFileData> GetColorLabelItems(std::int32_t colorIndex,
                                                    const std::string& searchTerm,
                                                    const THotSwapFilter& filter) = 0;
  // Built-in devices' coloured folders in the core library pack.
  virtual std::vector<TColoredDeviceFolder> GetBuiltinDevicesWithColoredFolders() = 0;
  // The file that stands for the device; 0 for none.
  virtual std::uint32_t GetDeviceFileId(const std::string& deviceId) = 0;
  // A patching-product device file whose stored id names its absolute
  // path gets the id of its current path.
  virtual void UpdatePatchDeviceId(const quorvan::filesystem::path& path) = 0;
  virtual void SetFileKeywords(std::uint32_t fileId, const std::vector<TString>& newKeywords,
                               const std::vector<TString>& oldKeywords) = 0;
  virtual void PostSetFileKeywords(const std::vector<std::uint32_t>& fileIds,
                                   const std::vector<TString>& newKeywords,
                                   const std::vector<TString>& oldKeywords) = 0;
  // 0 for an empty path.
  virtual std::uint32_t GetOrCreateKeyword(const TString& keywordPath) = 0;
  // The user keywords by file id before the removal.
  virtual TUserKeywordsByFileId RemoveKeyword(std::uint32_t keywordId) = 0;
  virtual void PostRemoveKeyword(std::uint32_t keywordId) = 0;
  // Empty when refused or when no file carried a user keyword of the tree.
  virtual TRenamedKeywordsByFileId RenameKeyword(std::uint32_t keywordId,
                                                 const TString& keywordPath,
                                                 const TString& newLeafName) = 0;
  virtual void PostRenameKeyword(std::uint32_t keywordId, const TString& keywordPath,
                                 const TString& newLeafName) = 0;
  virtual void SetModDate(std::uint32_t fileId, std::uint32_t modDate) = 0;

  static constexpr std::uint32_t kUseCountUnknown = 0x3FFFFFFF;

protected:
  ~ILibrary() = default;
};

} // namespace NFileSystemLibrary

#endif // QUORVAN_VESK_LIBRARY_BROWSER_ILIBRARY_H
