//===- quorvan/vesk_library/browser/LFileSystem.h - Library browser -*- C++ -*-===//
//
// LFileSystem: the process-wide library browser. It owns the library
// database once a caller opens one, tells its observers of changes, and
// answers the browser's queries through TFileSystem and its interfaces.
// Guarded operations use the database only while it is usable (open,
// connected, not marked corrupt) and otherwise answer their empty value.
// Post... operations go to the host's asynchronous file register while one
// is set and alive, else run at once.
//
// Thread-safety: none. One thread at a time uses the object, its database
// and its observers; GetInstance is not guarded against two first calls.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_LFILESYSTEM_H
#define QUORVAN_VESK_LIBRARY_BROWSER_LFILESYSTEM_H

#include "Kestos/files/TFileSystemNotifications.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/object/TWeakPtr.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/browser/TFileEvent.h"
#include "quorvan/vesk_library/browser/TFileSystem.h"

#include <cstdint>

// Only declared here; the header refers to it just through the reference held in mStatsTrigger and
// GetStatsTrigger, so its definition is needed only where those are used.
class TLFileSystemDbStatsTrigger;

// Inherits TFileSystem together with each interface that one of the Get... accessors below answers
// (library, folder properties, import and export, rescan, update, visibility, plugins), so one
// object can stand behind all of them; final, so no class can override these methods again.
class LFileSystem final : public TFileSystem,
                          public NFileSystemLibrary::ILibrary,
                          public IFolderProperties,
                          public IFileSystemImportExport,
                          public IFileSystemRescan,
                          public IFileSystemUpdate,
                          public IFileSystemVisibility,
                          public IFileSystemPlugins {
public:
  // Makes the object on the first call; opens no database.
  static TRefPtr<LFileSystem> GetInstance();
  // The state of \p path now, with the process-wide object's database.
  static TFileEvent MakeFileEvent(const quorvan::filesystem::path& path);

  // Public alongside GetInstance, so a caller may build an instance other than the process-wide
  // one; MakeFileEvent still reads the process-wide object's database, not the one of such an
  // instance.
  LFileSystem();
  // Neither copyable nor assignable; callers share the one object through TRefPtr, which is what
  // GetInstance answers.
  LFileSystem(const LFileSystem&) = delete;
  LFileSystem& operator=(const LFileSystem&) = delete;
  // Members are destroyed in reverse declaration order, so mStatsTrigger goes before mDatabase;
  // reordering the member declarations would change that order.
  ~LFileSystem() override;

  // Drops the database; the object stays usable.
  void Forget() override;

  // TFileSystem.
  // Throws the open's exception after dropping the database.
  void OpenInMemoryDatabase() override;
  // Only stores the flag in mSpareFlag for GetSpareFlag; nothing else in this class reads it.
  void SetSpareFlag(bool flag) override { mSpareFlag = flag; }
  // UpgradeDatabase serves as this open's upgrade callback, as it does for the in-memory open. The
  // options decide, among other things, whether mStatsTrigger gets made, since GetStatsTrigger
  // stays empty unless the statistics trigger option was given.
  void OpenDatabase(const quorvan::filesystem::path& path, std::uint32_t options,
                    std::uint32_t triggerValue, std::int32_t stalePercent) override;
  // True exactly when GetDatabase answers non-null, so it turns false after MarkDatabaseCorrupted
  // or while no database is open, and every guarded operation then answers its empty value.
  bool IsDatabaseUsable() override { return GetDatabase() != nullptr; }
  // Afterwards IsDatabaseUsable answers false and GetDatabase answers null, so later guarded calls
  // stop touching the database even though it stays held.
  void MarkDatabaseCorrupted() override;
  // Unlike GetDatabase's raw pointer, which callers must not keep past their call, a shared_ptr
  // lets its holder keep the handle alive on its own.
  std::shared_ptr<quorvan::database::Database> GetSharedDatabase() override;
  quorvan::filesystem::path GetDatabasePath() override;
  // Kept in mVolumeMonitor, whose TInterfaceRefPtr keeps the monitor alive for as long as this
  // object holds it.
  void SetVolumeMonitor(TInterfaceRefPtr<IOsVolumeMonitor> monitor) override;
  // The observer is passed as a raw pointer, so its ownership stays with the caller;
  // RemoveObserver takes the same pointer.
  void AddObserver(TFileSystemObserver* observer) override;
  void RemoveObserver(TFileSystemObserver* observer) override;
  void NotifyReset() override;
  std::optional<quorvan::vesk_library::Metadata> GetMetadataValues(std::uint32_t fileId) override;
  TStoredMetadata GetStoredMetadataForPath(const quorvan::filesystem::path& path) override;
  std::vector<std::uint32_t> GetMetadataKeysForKeywordTree(std::uint32_t keywordId) override;
  TInterfaceRefPtr<IFileSystemUpdate> GetUpdate() override;
  TInterfaceRefPtr<IFileSystemUpdate> GetUpdateForScan() override;
  std::uint32_t GetSchemaVersion() override;
  bool CheckForRescanOnStart() override;
  std::uint32_t GetFileIdForPath(const quorvan::filesystem::path& path) override;
  TFilePathInfo GetFileInfoForPath(const quorvan::filesystem::path& path) override;
  TFilePathInfo GetFileById(std::uint32_t fileId, bool checkDisk) override;
  std::uint32_t GetParentId(std::uint32_t fileId) override;
  std::vector<std::int32_t> GetPlaceAncestors(std::uint32_t fileId) override;
  TInterfaceRefPtr<IFolderProperties> GetFolderProperties() override;
  TInterfaceRefPtr<IFolderProperties> GetFolderPropertiesForReader() override;
  TInterfaceRefPtr<NFileSystemLibrary::ILibrary> GetLibrary() override;
  TInterfaceRefPtr<IFileSystemVisibility> GetVisibility() override;
  TInterfaceRefPtr<IFileSystemRescan> GetRescan() override;
  TInterfaceRefPtr<IFileSystemImportExport> GetImportExport() override;
  TInterfaceRefPtr<IFileSystemPlugins> GetPlugins() override;
  // Answers the registry held in mLibrarySliceRegistry; with the no-op registry, every question
  // about folders, packs or slice names answers empty or false.
  TInterfaceRefPtr<ILibrarySliceRegistry> GetLibrarySliceRegistry() override;
  // Replaces the registry in mLibrarySliceRegistry, which then keeps the new one alive through
  // TInterfaceRefPtr.
  void SetLibrarySliceRegistry(TInterfaceRefPtr<ILibrarySliceRegistry> registry) override;
  // Held only weakly in mAsyncFileRegister, so handing the register in does not keep it alive;
  // once the host releases it, GetAsyncFileRegister answers null and every Post... call runs at
  // once instead.
  void SetAsyncFileRegister(TInterfaceRefPtr<IAsyncFileRegister> fileRegister) override;
  void Analyze() override;
  void RegenerateStatsIfAbsent() override;
  bool AreStatisticsAvailable() override;
  bool CleanupDatabase(const quorvan::filesystem::path& userKeywordsFile) override;
  // Sound analysis.
  void RemoveOutdatedFeatureValues() override;
  void IncrementFeValuesUpdateCount() override;

  // NFileSystemLibrary::ILibrary.
  // Places.
  std::vector<TLibraryFolder>
  SetLibraryFolders(const std::vector<TLibraryFolder>& folders) override;
  std::vector<TLibraryFolder> LoadLibraryRoots() override;
  void StoreUnavailablePlaces(const std::vector<quorvan::filesystem::path>& paths) override;
  void MoveTreeToPath(const quorvan::filesystem::path& oldPath,
                      const quorvan::filesystem::path& newPath) override;
  std::vector<quorvan::filesystem::path> FindFilesByName(const TString& pattern,
                                                         std::int32_t ancestorId) override;
  bool IsBelowReadOnlyLibraryRoot(const quorvan::filesystem::path& path) override;
  // Labels: sounds.
  std::vector<TString> FindSoundsTagFolders(const std::string& searchTerm,
                                            const THotSwapFilter& filter) override;
  std::vector<TFileData> FindSoundsFilesForTagFolder(const TString& tagFolderName,
                                                     const std::string& searchTerm) override;
  // Labels: the patching product.
  std::vector<TString> FindZ4VTagFolders(const std::string& searchTerm,
                                         const THotSwapFilter& filter) override;
  std::vector<TFileData> GetZ4VDevicePresets(std::uint32_t fileId,
                                             const std::string& searchTerm) override;
  std::vector<TFileData> GetZ4VPatchesOrDevices(const TString& categoryName,
                                                const std::string& searchTerm,
                                                const std::string& unused,
                                                bool bareDevices) override;
  TPatchRef GetPatchRef(std::uint32_t fileId) override;
  // Labels: built-in devices.
  std::vector<TString> GetPresetFoldersForBuiltinDevice(std::uint32_t groupId,
                                                        const TString& deviceId,
                                                        const std::string& searchTerm) override;
  std::vector<TFileData> GetBuiltinDevices(std::uint32_t groupId, std::uint32_t deviceType,
                                           const std::string& searchTerm,
                                           const THotSwapFilter& filter) override;
  std::vector<TFileData> GetPresetsForBuiltinDevice(std::uint32_t groupId, const TString& deviceId,
                                                    const TString& virtualFolderName,
                                                    const std::string& searchTerm) override;
  TString GetDeviceIdForDeviceFolder(std::uint32_t folderId) override;
  std::vector<TFileData> GetPresetsForBuiltinDeviceFolder(const TString& deviceId,
                                                          const TString& deviceName,
                                                          const std::string& searchTerm) override;
  // Takes the same four arguments as GetOtherUserPresets below, but answers only a bool.
  bool HasOtherPresetsFolder(std::uint32_t groupId, const TString& deviceId,
                             const TString& deviceName, const std::string& searchTerm) override;
  std::vector<TFileData> GetOtherUserPresets(std::uint32_t groupId, const TString& deviceId,
                                             const TString& deviceName,
                                             const std::string& searchTerm) override;
  // End of built-in devices.
  // Labels: drums.
  std::vector<TFileData> GetAllDrumKivets(const std::string& searchTerm,
                                          const THotSwapFilter& filter) override;
  std::vector<TFileData> GetBareDrumKivet(const std::string& searchTerm,
                                          const THotSwapFilter& filter) override;
  // Answers a vector of texts, the same type as FindVirtualFolders, which takes the same two
  // arguments.
  std::vector<TString> DoVirtualFoldersExist(const std::string& searchTerm,
                                             const THotSwapFilter& filter) override;
  std::vector<TString> FindVirtualFolders(const std::string& searchTerm,
                                          const THotSwapFilter& filter) override;
  std::vector<TFileData> FindFilesInVirtualFolder(const TString& virtualFolderName,
                                                  const std::string& searchTerm,
                                                  const THotSwapFilter& filter) override;
  // Labels: files by kind and template songs.
  std::vector<TFileData> GetFilesOrFoldersForMask(const std::string& searchTerm,
                                                  std::uint32_t fileKindMask) override;
  std::vector<TFileData> GetTemplateSongs(const std::string& searchTerm) override;
  std::vector<TFileData> GetGrandChildren(std::int32_t grandparentId, const std::string& searchTerm,
                                          const THotSwapFilter& filter) override;
  std::vector<TFileData> GetMetadataSampleData(std::uint32_t fileId, std::uint32_t key) override;
  std::vector<TFileData> GetSamplesWithAncestor(std::uint32_t ancestorId) override;
  // Answers TPackData, the type that both SynchronizeAvailablePacks and
  // SynchronizeUnavailablePacks take.
  std::vector<TPackData> LoadPacks(const std::string& searchTerm,
                                   const THotSwapFilter& filter) override;
  std::vector<TFileData> GetChildren(std::uint32_t fileId, const std::string& searchTerm,
                                     const THotSwapFilter& filter) override;
  TFileData GetFileDataForPath(const quorvan::filesystem::path& path) override;
  TFileData GetFileData(std::uint32_t fileId) override;
  std::vector<std::int32_t> GetZ4VSubtypeFileIds(std::uint32_t subtype,
                                                 std::optional<std::uint32_t> productId) override;
  void ResetAllColors() override;
  void RemoveAllKeywords() override;
  // Sound analysis.
  void RemoveAllFeatureValues() override;
  void ResetScannerVersionForAllPlugins() override;
  std::vector<TFileData> LoadEnabledPlugins(const std::string& searchTerm,
                                            const THotSwapFilter& filter) override;
  std::vector<TFileData> GetPluginPresets(const TString& deviceId,
                                          const std::string& searchTerm) override;
  void RemoveAllPluginFiles() override;
  void ReplaceVirtualFolders(const std::vector<TVirtualFolderDefinition>& folders) override;
  void SyncDisabledPlugins(const std::vector<TPluginInfo>& installed) override;
  void SynchronizeAvailablePacks(const std::vector<TPackData>& packs) override;
  void SynchronizeUnavailablePacks(const std::vector<TPackData>& packs) override;
  // The queued counterpart of SynchronizeAvailablePacks; when no register is alive it runs at
  // once, so on return the packs may or may not be synchronized yet, depending on the register.
  void PostSynchronizeAvailablePacks(const std::vector<TPackData>& packs) override;
  void PostSynchronizeUnavailablePacks(const std::vector<TPackData>& packs) override;
  // Answers a count, which the Post form below cannot do: when the register takes that call, no
  // result exists yet at the time it returns.
  std::uint32_t IncreaseUseCount(std::uint32_t fileId) override;
  // Answers nothing, unlike IncreaseUseCount; a caller that needs the new count must use the
  // direct form.
  void PostIncreaseUseCount(std::uint32_t fileId) override;
  void SetUseCount(std::uint32_t fileId, std::uint32_t count) override;
  void PostSetUseCount(std::uint32_t fileId, std::uint32_t count) override;
  std::uint32_t GetMaxUseCount() override;
  std::vector<std::int32_t> FetchAllUserFolders(const THotSwapFilter& filter) override;
  // Colours.
  void SetColor(std::uint32_t fileId, std::int32_t colorIndex, bool set) override;
  // Takes an unsigned id. The signed overload from IFileSystemImportExport is private below, and
  // overload resolution runs before the access check, so a call on LFileSystem with an int32 id
  // picks that one exactly and is rejected at compile time, while a uint32 id lands here.
  void SetAllColors(std::uint32_t fileId, std::uint32_t colors) override;
  void ResetColorForItemAndNonFolderChildren(std::uint32_t folderId) override;
  void ResetColorForItemAndDescendants(std::uint32_t fileId) override;
  // Keywords and devices.
  void ClearUserKeywords(const std::vector<std::uint32_t>& fileIds) override;
  void PostSetColor(std::uint32_t fileId, std::int32_t colorIndex, bool set) override;
  void PostSetAllColors(std::uint32_t fileId, std::uint32_t colors) override;
  bool FileWithColorExists(std::int32_t colorIndex) override;
  std::vector<TFileData> GetColorLabelItems(std::int32_t colorIndex, const std::string& searchTerm,
                                            const THotSwapFilter& filter) override;
  std::vector<TColoredDeviceFolder> GetBuiltinDevicesWithColoredFolders() override;
  std::uint32_t GetDeviceFileId(const std::string& deviceId) override;
  void UpdatePatchDeviceId(const quorvan::filesystem::path& path) override;
  void SetFileKeywords(std::uint32_t fileId, const std::vector<TString>& newKeywords,
                       const std::vector<TString>& oldKeywords) override;
  // Unlike SetFileKeywords, which handles a single file, this takes a list of file ids, so one
  // queued call covers several files with the same new and old keyword lists.
  void PostSetFileKeywords(const std::vector<std::uint32_t>& fileIds,
                           const std::vector<TString>& newKeywords,
                           const std::vector<TString>& oldKeywords) override;
  std::uint32_t GetOrCreateKeyword(const TString& keywordPath) override;
  // Answers the keywords per file that the removal touched; PostRemoveKeyword answers nothing, for
  // the same reason as the other Post forms.
  TUserKeywordsByFileId RemoveKeyword(std::uint32_t keywordId) override;
  void PostRemoveKeyword(std::uint32_t keywordId) override;
  // Answers the renamed keywords per file; the Post form below takes the same three arguments but
  // answers nothing.
  TRenamedKeywordsByFileId RenameKeyword(std::uint32_t keywordId, const TString& keywordPath,
                                         const TString& newLeafName) override;
  void PostRenameKeyword(std::uint32_t keywordId, const TString& keywordPath,
                         const TString& newLeafName) override;
  void SetModDate(std::uint32_t fileId, std::uint32_t modDate) override;

  // IFolderProperties.
  TProjectFolderInfo GetFolderInfo(const quorvan::filesystem::path& folder) override;
  bool ReadFolderInfo(const quorvan::filesystem::path& folder, TProjectFolderInfo& info) override;
  void RefreshFolderMetadata(const quorvan::filesystem::path& folder) override;
  quorvan::vesk_library::MetadataUpdate
  MakeFolderMetadataUpdate(const quorvan::filesystem::path& folder,
                           const TProjectFolderInfo& info) override;

  // IFileSystemUpdate.
  void UpdateFileMetadata(std::uint32_t fileId,
                          const quorvan::vesk_library::MetadataUpdate& update) override;
  std::uint32_t InsertOrUpdateChild(std::uint32_t parentId, const TString& name,
                                    const quorvan::vesk_library::MetadataUpdate& update,
                                    std::uint64_t size, std::uint32_t modDate,
                                    std::uint32_t fileTypeNumber,
                                    std::optional<std::uint32_t> flags) override;
  // Answers the id of the added or updated entry; neither PostAddOrUpdatePath nor
  // AddOrUpdatePathNoThrow answers an id.
  std::uint32_t AddOrUpdatePath(const quorvan::filesystem::path& path,
                                const quorvan::vesk_library::MetadataUpdate& update) override;
  void PostAddOrUpdatePath(const quorvan::filesystem::path& path,
                           const quorvan::vesk_library::MetadataUpdate& update) override;
  void SetCloudManagerData(const quorvan::filesystem::path& path, const TString& editSource,
                           std::uint32_t editDate, const TString& songId, const TString& hashId,
                           bool synced, const TReferences& references) override;
  // Takes the same arguments as SetCloudManagerData and answers nothing, like every Post form.
  void PostSetCloudManagerData(const quorvan::filesystem::path& path, const TString& editSource,
                               std::uint32_t editDate, const TString& songId, const TString& hashId,
                               bool synced, const TReferences& references) override;
  void SetFeatureValues(const quorvan::filesystem::path& path,
                        const TFeatureValues& values) override;
  std::uint32_t GetOrAddFileId(const quorvan::filesystem::path& path) override;
  void AddOrUpdatePathNoThrow(const quorvan::filesystem::path& path,
                              const quorvan::vesk_library::MetadataUpdate& update) override;
  void RescanPath(const quorvan::filesystem::path& path) override;
  // Only the done callback tells the caller when the rescan has finished, because when the
  // register queues the call it returns before the rescan runs.
  void PostRescanPath(const quorvan::filesystem::path& path, TRescanDone done) override;
  void RemovePath(const quorvan::filesystem::path& path) override;
  void CreateFileWithSize(const quorvan::filesystem::path& path, std::uint64_t size) override;
  // Answers a path, like MoveOnDisk below, and unlike that method takes no file id.
  quorvan::filesystem::path MovePath(const quorvan::filesystem::path& source,
                                     const quorvan::filesystem::path& destination) override;
  // Takes the same arguments and answers the same type as CopyOnDisk below.
  quorvan::filesystem::path CopyPath(const quorvan::filesystem::path& source,
                                     const quorvan::filesystem::path& destination, bool recursive,
                                     bool withSoundData) override;
  // Takes the same toTrash and clearReadOnly flags as DeleteOnDisk and DeleteFileOnDisk.
  void DeletePath(const quorvan::filesystem::path& path, bool toTrash, bool clearReadOnly) override;
  TInterfaceRefPtr<IDatabaseTransaction> BeginTransaction() override;
  void MarkFilesForVirtualFolderReconsideration(std::int32_t rootId) override;
  void ResetVirtualFolderReconsideration(std::uint32_t fileId) override;
  TUserData GetUserData(const quorvan::filesystem::path& path) override;
  void SetUserData(const TUserData& userData) override;
  void PostSetUserData(const TUserData& userData) override;

  // IFileSystemRescan.
  std::vector<TRescanFileData> GetFilesInFolderForRescan(std::int32_t folderId) override;
  TRescanFileData GetFileDataForRescanning(const quorvan::filesystem::path& path) override;
  std::vector<std::int32_t> GetFilesWithBrokenPatchRef() override;
  void DeleteFileTrees(const std::vector<std::uint32_t>& fileIds) override;
  void RefreshIndexData(const std::vector<std::int32_t>& fileIds) override;
  std::vector<std::int32_t> GetDescendantXmpFiles(std::int32_t rootId) override;
  void RemoveInheritedBuiltinContent() override;
  void MarkUnusedFiles() override;
  bool SweepUnusedFiles() override;
  TDbStatisticCounts LoadStatisticCounts() override;
  void CleanupSearchAggregation() override;
  std::uint32_t GetPlaceIdOf(std::uint32_t fileId) override;
  bool HasOutdatedFiles(std::uint32_t fileId) override;

  // IFileSystemVisibility.
  void UpdateDeviceVisibility(const std::vector<std::string>& deviceIds, std::uint32_t bits,
                              std::optional<std::uint32_t> productId) override;
  // Takes the same arguments as UpdateDeviceVisibility; productId may be empty, as it may for
  // GetZ4VSubtypeFileIds.
  void PostUpdateDeviceVisibility(const std::vector<std::string>& deviceIds, std::uint32_t bits,
                                  std::optional<std::uint32_t> productId) override;
  void SetVisibilityFlagsForPath(const quorvan::filesystem::path& path,
                                 std::uint32_t bits) override;
  void HideUnbrowsableFolders() override;
  void SetVisibilityFlagsForAll(std::uint32_t bits) override;
  void HideFolderInfoTrees() override;

  // IFileSystemImportExport.
  std::optional<TExportData> GetFileExportData(std::int32_t fileId) override;
  void SetKeywords(std::int32_t fileId, const std::set<TString>& keywords,
                   bool factoryKeywords) override;
  void ResetPendingExportFlag(const std::vector<std::int32_t>& fileIds) override;
  void ResetPendingReimportFlag(const std::vector<std::int32_t>& fileIds) override;
  std::vector<TExportData> GetExportDataForFolder(std::int32_t folderId) override;
  std::vector<TExportData> GetExportDataForPlace(std::int32_t placeId) override;
  std::vector<std::int32_t> GetNonFolderChildrenWithColors(std::int32_t parentId) override;
  std::vector<std::int32_t> GetDescendantFilesWithColors(std::int32_t placeId) override;
  std::vector<std::int32_t> GetNonFolderChildrenWithUserKeywords(std::int32_t parentId) override;
  std::vector<std::int32_t> GetUserKeywordAssignedItemsForPlace(std::int32_t placeId) override;
  std::vector<TExportData> GetAllNonExportedItems() override;
  std::vector<std::int32_t> GetAllFoldersNeedingReimport() override;

  // IFileSystemPlugins.
  TPluginModuleLookup SynchronizeModule(const quorvan::filesystem::path& modulePath,
                                        std::uint32_t arch, std::uint32_t processor,
                                        const TString& domainId, const std::string& fingerprint,
                                        const quorvan::filesystem::path& relativePath) override;
  std::vector<TPluginData> PrepareModuleForRescan(std::uint32_t moduleId,
                                                  const std::string& fingerprint,
                                                  bool discardPlugins) override;
  // Answers a uint32 id; ConfirmPlugin and SetPluginEnabled take plugin ids of that same type.
  std::uint32_t InsertPluginCandidate(std::uint32_t moduleId, const TString& name) override;
  void ConfirmPlugin(std::uint32_t pluginId, const TString& deviceIdentifier, const TString& name,
                     const TString& vendor, const TString& version, const TString& sdkVersion,
                     std::uint32_t flags) override;
  void ConfirmModule(std::uint32_t moduleId) override;
  void SetModuleScanState(std::uint32_t moduleId, std::uint32_t scanState) override;
  void AdvanceScanStates(std::uint32_t processorMask) override;
  void RemoveDomain(std::uint32_t arch, std::uint32_t processorMask,
                    const std::vector<TString>& domainIds) override;
  std::vector<TPluginModuleData> GetModulesInArchAndDomain(std::uint32_t arch,
                                                           std::uint32_t processorMask,
                                                           const TString& domainId) override;
  void RemoveModuleFromDomain(const std::vector<std::uint32_t>& moduleIds,
                              const TString& domainId) override;
  std::vector<TPluginData> SelectPlugins(std::uint32_t arch, std::uint32_t processorMask,
                                         bool onlyOk) override;
  void SetPluginEnabled(std::uint32_t pluginId, bool enabled) override;
  void SetDomainEnabled(std::uint32_t arch, std::uint32_t processorMask, const TString& domainId,
                        bool enabled) override;
  std::vector<TString> GetDeviceIdsByGlob(std::uint32_t processorMask,
                                          const TString& pattern) override;
  bool ResetScannerVersionForPreliminaryDeviceIds(std::uint32_t fileType) override;

  // On disk.
  // The sound-analysis side file of \p path when it exists as a regular
  // file, else an empty path.
  static quorvan::filesystem::path SoundDataSideFile(const quorvan::filesystem::path& path);
  // These answer the destination and throw TException when the main step
  // fails; side-file failures are ignored.
  quorvan::filesystem::path MoveOnDisk(const quorvan::filesystem::path& source,
                                       std::uint32_t fileId,
                                       const quorvan::filesystem::path& destination);
  // Only this file form and MoveOnDisk take a file id; the folder form below moves by paths alone.
  void MoveFileOnDisk(const quorvan::filesystem::path& source, std::uint32_t fileId,
                      const quorvan::filesystem::path& destination);
  void MoveFolderOnDisk(const quorvan::filesystem::path& source,
                        const quorvan::filesystem::path& destination);
  quorvan::filesystem::path CopyOnDisk(const quorvan::filesystem::path& source,
                                       const quorvan::filesystem::path& destination, bool recursive,
                                       bool withSoundData);
  // Unlike CopyOnDisk, answers no destination, and it always copies with the sound data, taking no
  // recursive or withSoundData flag.
  void CopyFileWithSoundData(const quorvan::filesystem::path& source,
                             const quorvan::filesystem::path& destination);
  void DeleteOnDisk(const quorvan::filesystem::path& path, bool toTrash, bool clearReadOnly);
  // The file form of DeleteOnDisk, with the same flags.
  void DeleteFileOnDisk(const quorvan::filesystem::path& path, bool toTrash, bool clearReadOnly);

  // The usable database, or null. Callers keep no reference beyond their
  // call.
  TFileDatabase* GetDatabase() const;
  // The upgrade callback of every open: the migration chain, then the
  // inherited-content marks. False (after flagging a full rescan) makes the
  // control rebuild the file.
  bool UpgradeDatabase(std::uint32_t storedVersion, std::uint32_t targetVersion);
  // The test behind the forced notifications below: an event for a file below a library root
  // reaches even observers that are paused.
  bool IsBelowLibraryRoots(std::uint32_t fileId);

  // FileRemoved to every observer that is not paused, to all when forced.
  void NotifyObservers(std::uint32_t fileId, const TString& path, bool isFolder, bool force);
  // Passes mBelowLibraryRoots as the force flag, so an event with mBelowLibraryRoots true is
  // reported to every observer, and one with it false only to those not paused.
  void NotifyObservers(const TFileEvent& event) {
    NotifyObservers(event.mFileId, event.mPath, event.mIsFolder, event.mBelowLibraryRoots);
  }
  // FileAdded; forced when the file lies below a library root.
  void NotifyFileAdded(std::uint32_t fileId);
  // MetadataChanged; forced when the file lies below a library root.
  void NotifyMetadataChanged(std::uint32_t fileId);
  // Dereferences mNotifications without a check, so it relies on that member being set whenever it
  // is called.
  TFileSystemNotifications& GetNotifications() const { return *mNotifications; }

  // Reads mDatabaseCorruptAtOpen; nothing in this header sets it apart from its false default.
  bool GetDatabaseCorruptAtOpen() const { return mDatabaseCorruptAtOpen; }
  // The value last given to SetSpareFlag, false until it is called.
  bool GetSpareFlag() const { return mSpareFlag; }
  // Empty unless a database was opened with the statistics trigger option.
  const TRefPtr<TLFileSystemDbStatsTrigger>& GetStatsTrigger() const { return mStatsTrigger; }

private:
  // IFileSystemImportExport's, without the pending-export mark; private so
  // that a call on the object with a signed id cannot take it for ILibrary's.
  void SetAllColors(std::int32_t fileId, std::uint32_t colors) override;
  // The register while it lives and is one, else null.
  IAsyncFileRegister* GetAsyncFileRegister() const { return mAsyncFileRegister.Get(); }
  // Empties the database after a failed open and passes the exception on.
  [[noreturn]] void DropDatabaseAfterFailedOpen();
  // Private; no inline code in this header calls it.
  void ApplySqlTrace();

  // Released in reverse order: the trigger first, the database last.
  TRefPtr<TFileDatabase> mDatabase;
  // The object that GetNotifications hands out by reference.
  TRefPtr<TFileSystemNotifications> mNotifications;
  bool mSpareFlag = false;
  bool mDatabaseCorruptAtOpen = false;
  // The registry GetLibrarySliceRegistry answers and SetLibrarySliceRegistry replaces;
  // TInterfaceRefPtr keeps the object behind it alive while held here.
  TInterfaceRefPtr<ILibrarySliceRegistry> mLibrarySliceRegistry;
  // Set by SetVolumeMonitor; no inline code in this header reads it.
  TInterfaceRefPtr<IOsVolumeMonitor> mVolumeMonitor;
  // Weak so that the host alone decides how long the register lives; the Get method answers null
  // once it is gone, and the Post... operations then run at once.
  TWeakPtr<IAsyncFileRegister> mAsyncFileRegister;
  // Handed out by GetStatsTrigger as is, so callers must allow for it being null when the open did
  // not ask for the statistics trigger.
  TRefPtr<TLFileSystemDbStatsTrigger> mStatsTrigger;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_LFILESYSTEM_H
