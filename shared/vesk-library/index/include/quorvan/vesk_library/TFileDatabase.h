//===- quorvan/vesk_library/TFileDatabase.h - Library database --*- C++ -*-===//
//
// TFileDatabase: the library database "files.db" on the database control. It
// supplies the schema, the temporary objects, the SQL functions and the
// tokenizer, registers its named statements and the keyword query, carries
// every write transaction on a handle of the newer layer over the same
// SQLite connection, and turns corruption met by that handle into
// IDatabase::TDatabaseException after leaving the corruption marker. Its
// components are members, called in a fixed order of their own.
//
// Options: bit 1 writable, 2 WAL journal (never for an in-memory database),
// 4 recorded only.
//
// Thread-safety: none; one thread at a time uses the object and its
// components.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_TFILEDATABASE_H
#define QUORVAN_VESK_LIBRARY_TFILEDATABASE_H

#include "quorvan/database/Database.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TDatabaseControl.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/vesk_library/KeywordQueries.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/SearchAggregation.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/components/TByFileTypeLabelDbComponent.h"
#include "quorvan/vesk_library/components/TColorsLabelDbComponent.h"
#include "quorvan/vesk_library/components/TCrateDbComponent.h"
#include "quorvan/vesk_library/components/TDevicesLabelDbComponent.h"
#include "quorvan/vesk_library/components/TDrumsLabelDbComponent.h"
#include "quorvan/vesk_library/components/TFetchUserFolderDbComponent.h"
#include "quorvan/vesk_library/components/TFileDbCleanup.h"
#include "quorvan/vesk_library/components/TFileDbMetadata.h"
#include "quorvan/vesk_library/components/TImportExportDbComponent.h"
#include "quorvan/vesk_library/components/TMatchFilesDbComponent.h"
#include "quorvan/vesk_library/components/TOptimizerStatsComponent.h"
#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"
#include "quorvan/vesk_library/components/TPluginsLabelDbComponent.h"
#include "quorvan/vesk_library/components/TPluginsScanDbComponent.h"
#include "quorvan/vesk_library/components/TSoundAnalysisDbComponent.h"
#include "quorvan/vesk_library/components/TSoundsLabelDbComponent.h"
#include "quorvan/vesk_library/components/TTemplatesLabelDbComponent.h"
#include "quorvan/vesk_library/components/TZ4VCommonDbComponent.h"
#include "quorvan/vesk_library/components/TZ4VLabelDbComponent.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// Rows and records that the look-ups take and give.
struct TFileRecord;
struct TFileData;
struct TFilePathInfo;

// What the scanner compares of one stored item with the disk.
struct TRescanFileData {
  TString mName;
  std::int32_t mFileId = 0;
  std::int32_t mPlaceId = 0;
  std::int32_t mModDate = 0;
  std::uint64_t mSize = 0;
  // The registry's number; 0 for an unregistered code.
  std::uint32_t mFileTypeNumber = 0;
  std::int32_t mScannerVersion = 0;
  // The stored search text is the current one (md_version 11).
  bool mSearchIndexCurrent = false;
  // Of the folder's folder-information properties file; 0 for none.
  std::int32_t mFolderInfoDate = 0;
  std::optional<std::uint32_t> mFlags;
  // Without bit 0.
  std::uint32_t mColors = 0;
  std::int32_t mFeatureVersion = 0;
};

class TFileDatabase : public TDatabaseControl {
public:
  static constexpr std::uint32_t kOptionWritable = 1;
  static constexpr std::uint32_t kOptionUseWal = 2;
  static constexpr std::uint32_t kOptionStatsTrigger = 4;
  static constexpr std::uint32_t kSchemaVersion = 1218;
  // Registered for the text tables, without a default text; nothing shows it.
  static const TLocalizedText sErrorDestinationFileAlreadyExists;

  // Opens nothing; other option bits are ignored.
  explicit TFileDatabase(std::uint32_t options);
  ~TFileDatabase() override;

  // Sets the rescan flag and answers false, so that the control recreates
  // the file.
  bool HandleUpgradeFailure(std::uint32_t storedVersion, std::uint32_t schemaVersion) override;
  std::uint32_t SchemaVersion() const override;
  void ConfigureConnection() override;
  void RegisterFunctions() override;
  void CreateSchema() override;
  void CreateTemporaryObjects() override;
  // Throws TException when a statement or the keyword query does not
  // prepare.
  void RegisterStatements() override;
  void AttachConnection() override;
  void DetachConnection() override;
  // Throws TException when the transaction cannot begin (also while
  // detached).
  void BeginTransaction(quorvan::database::Transaction& transaction, bool exclusive) override;

  // The corruption callback of the newer handle: marks the database
  // corrupted and throws IDatabase::TDatabaseException, code 23 for "file is
  // not a database", else 11.
  [[noreturn]] void HandleCorruption(std::error_code error);

  // The handle of the newer layer; empty while detached. (The connection of
  // the older layer is GetConnection.)
  std::shared_ptr<quorvan::database::Database> GetDatabase() const { return mDatabaseHandle; }
  IDatabase* GetConnection() const { return TDatabaseControl::GetDatabase(); }
  // Empty while detached.
  const quorvan::vesk_library::KeywordByIdQuery& GetKeywordLookup() const { return mKeywordLookup; }

  // "'<file>': <detail>", so that every error says which library it is
  // about: the file of the open connection or, once closed, of the last one
  // ("the library database" before any open).
  TString AboutFile(const TString& detail) const;
  // Throws TException with NDatabaseTexts::sErrorDatabaseError and
  // AboutFile(detail).
  [[noreturn]] void ThrowDatabaseError(const TString& detail) const;
  // Throws IDatabase::TDatabaseException for a use while no connection is
  // open.
  [[noreturn]] void ThrowNotOpen() const;

  // Both flags only ever go from false to true.
  bool GetRescanNeeded() const { return mRescanNeeded; }
  void SetRescanNeeded() { mRescanNeeded = true; }
  bool GetRescanChecked() const { return mRescanChecked; }
  void SetRescanChecked() { mRescanChecked = true; }
  bool GetUseWal() const { return mUseWal; }
  bool GetStatsTriggerOption() const { return mStatsTriggerOption; }

  TFileDbMetadata& GetFileDbMetadata() { return mFileDbMetadata; }
  TFileDbCleanup& GetFileDbCleanup() { return mFileDbCleanup; }
  TSoundsLabelDbComponent& GetSoundsLabel() { return mSoundsLabel; }
  TDevicesLabelDbComponent& GetDevicesLabel() { return mDevicesLabel; }
  TByFileTypeLabelDbComponent& GetByFileTypeLabel() { return mByFileTypeLabel; }
  TCrateDbComponent& GetCrate() { return mCrate; }
  TMatchFilesDbComponent& GetMatchFiles() { return mMatchFiles; }
  TZ4VLabelDbComponent& GetZ4VLabel() { return mZ4VLabel; }
  TZ4VCommonDbComponent& GetZ4VCommon() { return mZ4VCommon; }
  TDrumsLabelDbComponent& GetDrumsLabel() { return mDrumsLabel; }
  TPluginsLabelDbComponent& GetPluginsLabel() { return mPluginsLabel; }
  TFetchUserFolderDbComponent& GetFetchUserFolder() { return mFetchUserFolder; }
  TOptimizerStatsComponent& GetOptimizerStats() { return mOptimizerStats; }
  TColorsLabelDbComponent& GetColorsLabel() { return mColorsLabel; }
  TPluginsScanDbComponent& GetPluginsScan() { return mPluginsScan; }
  TTemplatesLabelDbComponent& GetTemplatesLabel() { return mTemplatesLabel; }
  TImportExportDbComponent& GetImportExport() { return mImportExport; }
  TPackLabelDbComponent& GetPackLabel() { return mPackLabel; }
  TSoundAnalysisDbComponent& GetSoundAnalysis() { return mSoundAnalysis; }

  // Locating rows.
  // Read only, inside whatever transaction the caller holds. Ids are row
  // ids, 0 for none; a missing row answers the operation's absent value.
  // Step errors and short rows throw TException; the statement is reset.

  // Decides which existing row a record replaces when it is added again.
  // Made on the caller's stack for one call; holds the database unowned.
  class IResourceIdentityStrategy {
  public:
    virtual ~IResourceIdentityStrategy() = default;
    // 0 when there is none.
    virtual std::uint32_t FindExistingFileId(const TFileRecord& record) = 0;
  };
  // The record's item: its folder row, or the child named by the file name.
  class TFileNameResourceIdentityStrategy final : public IResourceIdentityStrategy {
  public:
    explicit TFileNameResourceIdentityStrategy(TFileDatabase& database) : mDatabase(&database) {}
    std::uint32_t FindExistingFileId(const TFileRecord& record) override;

  private:
    TFileDatabase* mDatabase;
  };
  // The keyword of that name below the record's folder row.
  class TKeywordResourceIdentityStrategy final : public IResourceIdentityStrategy {
  public:
    explicit TKeywordResourceIdentityStrategy(TFileDatabase& database) : mDatabase(&database) {}
    std::uint32_t FindExistingFileId(const TFileRecord& record) override;

  private:
    TFileDatabase* mDatabase;
  };
  // The pack of that name and file type below the record's folder row.
  class TPackResourceIdentityStrategy final : public IResourceIdentityStrategy {
  public:
    TPackResourceIdentityStrategy(TFileDatabase& database, std::uint32_t fileType)
        : mDatabase(&database), mFileType(fileType) {}
    std::uint32_t FindExistingFileId(const TFileRecord& record) override;

  private:
    TFileDatabase* mDatabase;
    std::uint32_t mFileType;
  };
  // The plug-in of that name and device id below the record's folder row.
  class TPluginResourceIdentityStrategy final : public IResourceIdentityStrategy {
  public:
    TPluginResourceIdentityStrategy(TFileDatabase& database, TString deviceId)
        : mDatabase(&database), mDeviceId(std::move(deviceId)) {}
    std::uint32_t FindExistingFileId(const TFileRecord& record) override;

  private:
    TFileDatabase* mDatabase;
    TString mDeviceId;
  };

  // The top-level row named as the record's root; \p id is written only
  // when it exists.
  bool FindRoot(const TFileRecord& record, std::uint32_t& id);
  std::uint32_t FindChildFile(std::uint32_t parentId, const TString& name);
  // The record's folder row: the root, then one child per folder.
  std::uint32_t FindFileIdByRecord(const TFileRecord& record);
  // The record's item: the folder row of a folder record, else its child
  // named by the file name.
  std::uint32_t FindFileIdOfRecord(const TFileRecord& record);
  std::uint32_t FindFileIdForPath(const quorvan::filesystem::path& path);
  std::uint32_t FindFileIdForKeywordPath(const TString& keywordPath);
  // \p isRoot is true only for an existing row whose parent is 0.
  std::uint32_t GetParentId(std::uint32_t fileId, bool& isRoot);
  std::uint32_t GetFileFlags(std::uint32_t fileId);
  // file_kind & 0x300.
  bool IsFolder(std::uint32_t fileId);
  // All bits set when the row is missing.
  std::uint32_t GetScannerVersion(std::uint32_t fileId);
  // '----' when the row is missing.
  std::uint32_t GetFileType(std::uint32_t fileId);
  std::optional<std::uint32_t> FindPlaceId(std::uint32_t fileId);
  // Every row with the file's parent, the file included.
  std::vector<TFileData> GetSiblings(std::uint32_t fileId);
  // The number of children; their ids are appended to \p childIds when
  // given.
  std::uint32_t GetChildIds(std::uint32_t fileId, std::vector<std::uint32_t>* childIds = nullptr);
  // From a row of file_id, parent_id, file_type, mod_date, file_size, name,
  // with the names of the row's ancestors; folder types 71 to 76 make a
  // folder record.
  bool ReadFileRecordFromRow(TDbStatement& row, TFileRecord& record,
                             std::uint32_t* fileId = nullptr);
  // Puts the names from \p startId up into the record: the root's as root
  // name, the others in front of the folders. The root's id; 0 when a row on
  // the way is missing or the parents run in a circle.
  std::uint32_t PrependAncestorNames(std::uint32_t startId, TFileRecord& record);

  // Writing rows.
  // Operations that begin a transaction join the caller's when one is open
  // and commit only at their end; the others run in the caller's.

  using TVirtualFolderDefinition = ::TVirtualFolderDefinition;

  // Adds the record's item, or updates the row the strategy finds, with its
  // missing root and folders; the item's id.
  std::uint32_t AddOrUpdateFile(const TFileRecord& record,
                                const std::optional<quorvan::vesk_library::Metadata>& metadata,
                                IResourceIdentityStrategy& strategy);
  std::uint32_t
  AddOrUpdateFileByName(const TFileRecord& record,
                        const std::optional<quorvan::vesk_library::Metadata>& metadata);
  // Updates \p existingId when above 0, else inserts below \p parentId.
  // \p flags is used as it is when \p flagsGiven, else with both visibility
  // bits set. No metadata: metadata, keywords and scanner version stay.
  std::uint32_t InsertFile(std::uint32_t existingId, std::uint32_t parentId, const TString& name,
                           std::uint32_t modDate, std::uint64_t size, std::uint32_t fileType,
                           std::uint32_t flags, bool flagsGiven,
                           const std::optional<quorvan::vesk_library::Metadata>& metadata);
  // InsertFile with a number of the file-type registry.
  std::uint32_t
  InsertFileOfTypeNumber(std::uint32_t existingId, std::uint32_t parentId, const TString& name,
                         std::uint32_t modDate, std::uint64_t size, std::uint32_t fileTypeNumber,
                         std::uint32_t flags, bool flagsGiven,
                         const std::optional<quorvan::vesk_library::Metadata>& metadata);
  // A negative scanner version leaves the column. Given flags without
  // visibility bits hide the whole subtree.
  void UpdateFileRow(std::uint32_t fileId, std::uint32_t fileType, std::uint32_t modDate,
                     std::uint64_t size, std::uint32_t flags, bool flagsGiven,
                     std::int32_t scannerVersion, std::uint32_t deviceType,
                     std::uint32_t deviceArch, const TString& deviceId, std::uint32_t subtype);
  std::uint32_t FindOrCreateRoot(const TFileRecord& record);
  // The record's last folder row (the root without folders) and whether a
  // folder row was inserted.
  std::pair<std::uint32_t, bool>
  EnsureFolderPath(const TFileRecord& record,
                   const std::optional<quorvan::vesk_library::Metadata>& metadata);
  // Rewrites the row's keyword assignments and metadata rows; keys the
  // registry does not hold are logged and skipped.
  void WriteMetadata(std::uint32_t fileId, const quorvan::vesk_library::Metadata& metadata);
  void WriteMetadataValuesForKey(std::uint32_t fileId,
                                 const quorvan::vesk_library::MetadataKey& key,
                                 const quorvan::vesk_library::MetadataValues& values);
  void InsertMetadataRef(std::uint32_t fileId, std::uint32_t key, std::int64_t valueId);
  // The id of the metadata_values row of \p text, inserted when missing.
  std::int64_t FindOrInsertMetadataValue(const std::string& text);
  // The keyword rows of 'Keyw', 'UKey' and 'AKey' become the row's keywords.
  void SyncKeywordAssignments(std::uint32_t fileId,
                              const quorvan::vesk_library::Metadata& metadata);
  // The keyword's row id, created when missing; 0 for no file or no path.
  std::uint32_t AssignKeywordToFile(std::uint32_t fileId, const TString& keywordPath);
  // The file id, 0 when refused: not a disk record, or a target that is the
  // source or lies below it.
  std::uint32_t MoveFileToPath(std::uint32_t fileId, const quorvan::filesystem::path& path);
  std::uint32_t MoveFileToRecord(std::uint32_t fileId, const TFileRecord& record);
  // The copy's id, 0 when refused as a move is, or when the source is missing.
  std::uint32_t CopyFileToPath(std::uint32_t sourceId, const quorvan::filesystem::path& path,
                               bool recursive);
  std::uint32_t CopyFileToRecord(std::uint32_t sourceId, const TFileRecord& record, bool recursive);
  // Creates the target's missing folders; the row already at the target, 0
  // when none. The outputs stay unset for a record that is not on disk.
  std::uint32_t PrepareMoveTarget(std::uint32_t sourceId, const TFileRecord& record,
                                  std::uint32_t& oldParentId, TString& newName,
                                  std::uint32_t& newParentId);
  // Copies the row (and its subtree when \p recursive) below \p newParentId
  // without search row, keywords, colours or use count; 0 when the source
  // is missing.
  std::uint32_t CopyFileTree(std::uint32_t sourceId, std::uint32_t newParentId, bool recursive);
  void ReassignPlaceInTree(std::uint32_t placeId, std::uint32_t ancestorId,
                           std::uint32_t newPlaceId);
  void ReassignPlace(std::uint32_t placeId, std::uint32_t newPlaceId);
  void InsertVirtualFolder(const TVirtualFolderDefinition& definition);
  // Leaves search rows, feature values and device references of the
  // deleted rows.
  void DeleteDescendantTree(std::uint32_t fileId);
  void RemoveFile(std::uint32_t fileId);
  void DeleteFileTree(std::uint32_t fileId);
  void DeleteFileTreeRows(std::uint32_t fileId);
  // The keyword row of the path, created with its missing parents; 0 for a
  // path with an empty name.
  std::uint32_t GetOrCreateKeyword(const TString& keywordPath);
  // Throws TException AboutFile("Unknown File Id") when the row is missing.
  std::uint32_t GetPlaceIdOf(std::uint32_t fileId);
  // Folder 0 means every file. Hiding a tree hides its folder-info trees
  // too; showing it leaves them hidden.
  void SetVisibilityFlags(std::int32_t folderId, std::uint32_t bits);

  // Search text and device data.
  // Writers join the caller's transaction. The short name is the file
  // type's, nullptr for none.

  // A new search row for the file, named by its aggr_id.
  void InsertSearchAggregation(std::uint32_t fileId, const TString& name, const char* shortName,
                               const std::optional<quorvan::vesk_library::Metadata>& metadata);
  void RefreshSearchAggregation(std::uint32_t fileId, const TString& name, const char* shortName,
                                const std::optional<quorvan::vesk_library::Metadata>& metadata);
  // From the metadata and type stored for \p sourceId.
  void RefreshSearchAggregationAndSubtype(std::uint32_t targetId, std::uint32_t sourceId,
                                          const TString& name);
  // Search row, subtype and device references from what is stored; a
  // missing row writes nothing.
  void RefreshIndexDataForFile(std::uint32_t fileId);
  // Rebuilt from the stored metadata, so call it after writing that.
  void RefreshDeviceReferences(std::uint32_t fileId);
  // The row's id below "<packs>", or below "<plugins>".
  std::uint32_t AddOrUpdatePack(const TPackData& pack);
  std::uint32_t AddOrUpdatePlugin(const TPluginInfo& info);

  // Metadata values and user data.
  // Missing rows answer the empty value; statement failures throw and roll
  // back the operation's own transaction.

  // An increase stops here, and a missing row answers it.
  static constexpr std::uint32_t kUseCountCeiling = 0x3FFFFFFF;

  // The stored state of one item, for comparison with a fresh scan.
  struct TStoredFileInfo {
    // Version: the row's scanner_version; code: its file_type.
    std::optional<quorvan::vesk_library::Metadata> mMetadata;
    TFilePathInfo mPathInfo;
    std::uint32_t mFileId = 0;
  };

  // Version 0xFFFFFFFF, code '----'; empty when no row has a registered key.
  std::optional<quorvan::vesk_library::Metadata> GetMetadataValues(std::uint32_t fileId,
                                                                   bool nonTransientOnly);
  TStoredFileInfo GetFileWithScannerVersion(const quorvan::filesystem::path& path);
  // A rescan applied to an existing row, in one transaction (joining the
  // caller's).
  void UpdateFile(std::uint32_t fileId, const TFilePathInfo& pathInfo,
                  const std::optional<quorvan::vesk_library::Metadata>& metadata);
  // The change actually made; nothing is written for an empty one.
  quorvan::vesk_library::MetadataUpdate
  SetMetadataValues(std::uint32_t fileId, const quorvan::vesk_library::MetadataUpdate& update);
  // Makes the row when it is missing and replaces all of its metadata by the
  // two cloud ids and the references (path, key) as file ids.
  void UpdateCloudManagerData(
      const quorvan::filesystem::path& path, const TString& editSource, std::uint32_t editDate,
      const TString& songId, const TString& hashId, bool synced,
      const std::vector<std::pair<quorvan::filesystem::path, std::uint32_t>>& references);
  TUserData GetUserData(const quorvan::filesystem::path& path);
  void SetUseCount(std::uint32_t fileId, std::uint32_t count);
  std::uint32_t IncreaseUseCount(std::uint32_t fileId);
  std::uint32_t GetMaxUseCount();
  TFilePathInfo GetFile(std::int32_t fileId, bool checkDisk);
  TFilePathInfo GetFileInfoForPath(const quorvan::filesystem::path& path);
  // The device path is read for 'plug' rows only.
  TFileData GetFileData(std::uint32_t fileId);
  // The rows named by the file's integer values under \p key.
  std::vector<TFileData> GetMetadataSampleData(std::uint32_t fileId, std::uint32_t key);
  std::vector<TFileData> GetSamplesWithAncestor(std::uint32_t ancestorId);
  void IncrementFeValuesUpdateCount();

  // Keywords.
  // Each edit runs in one transaction (joining the caller's).

  // Nothing for ids below 1; marks the file for export.
  void SetFileKeywords(std::int32_t fileId, const std::vector<TString>& newKeywords,
                       const std::vector<TString>& oldKeywords);
  // The user keywords by file id before the removal; empty, and nothing
  // changed, for an id that is not a keyword row.
  TUserKeywordsByFileId RemoveKeyword(std::uint32_t keywordId);
  // Empty when refused (a sibling's or its own name, a blank name or one
  // holding '|', a path that is not the keyword's) or when no file carried a
  // user keyword of the tree. Refusals write nothing.
  TRenamedKeywordsByFileId RenameKeyword(std::uint32_t keywordId, const TString& keywordPath,
                                         const TString& newLeafName);

  // Library roots and places.

  // The top-level places afterwards. Throws GetPlaceIdOf's TException for
  // an added folder without a row; nothing changes then.
  std::vector<TLibraryFolder> SetLibraryFolders(const std::vector<TLibraryFolder>& folders);
  std::vector<TLibraryFolder> LoadLibraryRoots();
  std::set<std::uint32_t> LoadLibraryFolderFileIds();
  void InsertLibraryFolder(const TLibraryFolder& folder);
  // 0 when no root row could be made.
  std::uint32_t GetOrCreatePluginsPlace();
  // Gives the rows of dropped places back to the enclosing place and those
  // below added places to them.
  void UpdateFilePlaces(const std::set<std::uint32_t>& oldPlaceIds);
  void StoreUnavailablePlaces(const std::vector<quorvan::filesystem::path>& paths);
  void StoreUnavailablePlace(const quorvan::filesystem::path& path);
  // Whether a library root is among the row's ancestors.
  bool IsBelowLibraryRoots(std::uint32_t fileId);
  bool IsBelowReadOnlyLibraryRoot(const quorvan::filesystem::path& path);
  std::vector<std::int32_t> GetPlaceAncestors(std::uint32_t fileId);
  void ReplaceVirtualFolders(const std::vector<TVirtualFolderDefinition>& definitions);
  // A root id below 1 marks the whole library.
  void MarkFilesForVirtualFolderReconsideration(std::int32_t rootId);
  void ResetVirtualFolderReconsideration(std::uint32_t fileId);
  // \p pattern is used unchanged as a LIKE pattern; an ancestor id below 1
  // searches below every root. Folders and files gone from disk are left
  // out.
  std::vector<quorvan::filesystem::path> FindFilesByFileName(const TString& pattern,
                                                             std::int32_t ancestorId);
  void SetModDate(std::int32_t fileId, std::uint32_t modDate);

  // Visibility and device folders.

  // In the caller's transaction.
  void HideFolderInfoTrees();
  void HideUnbrowsableFolders();
  // Device folders visible, then the listed devices set to \p bits, then
  // with a product id the other products' devices hidden.
  void UpdateDeviceVisibility(const std::vector<std::string>& deviceIds, std::uint32_t bits,
                              std::optional<std::uint32_t> productId);
  void RenameDeviceId(const TString& oldId, const TString& newId);

  // Clean-ups and maintenance marks.

  // These two log and swallow TException; the work is rolled back then.
  void CleanupAncestors();
  // True when keyword rows had to be created for user keywords.
  bool CleanupKeywords(const quorvan::filesystem::path& userKeywordsFile);
  // The same answer; in one transaction.
  bool SetUserKeywords(const std::vector<TString>& keywordPaths);
  void ResetUnusedFilesMarkForTree(std::uint32_t fileId);
  void MarkUnusedFilesAsOutdated(std::uint32_t fileId);
  bool HasOutdatedScannerVersions();

  // Rescan queries and helpers.

  std::vector<TRescanFileData> GetFilesInFolderForRescan(std::uint32_t parentId);
  // Empty name and zeros when the row is missing.
  TRescanFileData GetFileDataForRescanning(std::uint32_t fileId);
  std::vector<std::int32_t> GetFilesWithBrokenPatchRef();
  std::vector<std::int32_t> GetDescendantXmpFiles(std::uint32_t rootId);
  bool HasOutdatedFiles(std::uint32_t fileId);
  // Asked once per database.
  bool CheckForRescanOnStart();
  // In the caller's transaction.
  void CleanupSearchAggregation();
  void DeleteFileTrees(const std::vector<std::uint32_t>& fileIds);
  // Ids below 1 are skipped.
  void RefreshIndexData(const std::vector<std::int32_t>& fileIds);
  void MoveRowOfPath(const quorvan::filesystem::path& oldPath,
                     const quorvan::filesystem::path& newPath);
  bool CleanupKeywordsAndAncestors(const quorvan::filesystem::path& userKeywordsFile);

  // The item on disk as a row, typed by SFileTypeNumberForScan, added or
  // updated by its name; joins the caller's transaction.
  std::uint32_t
  AddOrUpdateFileForPath(const quorvan::filesystem::path& path,
                         const std::optional<quorvan::vesk_library::Metadata>& metadata);
  // InsertFileOfTypeNumber over the child of that name when there is one,
  // in one transaction.
  std::uint32_t InsertChildFile(std::uint32_t parentId, const TString& name, std::uint32_t modDate,
                                std::uint64_t size, std::uint32_t fileTypeNumber,
                                std::uint32_t flags, bool flagsGiven,
                                const std::optional<quorvan::vesk_library::Metadata>& metadata);
  // No connection object, or one marked corrupted.
  bool IsCorruptedOrDetached() const;

private:
  // The body of "map_filetype_to_filekind"; the context is the database.
  static std::int32_t FileKindOfType(void* context, std::int64_t fileType);

  // Writes of one row that know whether it was just inserted: a new row has
  // no ancestor pairs, metadata, keywords or device references yet, so
  // nothing of them is read or deleted first.
  void LinkNewRow(std::uint32_t fileId, std::uint32_t parentId);
  void WriteRowMetadata(std::uint32_t fileId, const quorvan::vesk_library::Metadata& metadata,
                        bool newRow);
  void SyncRowKeywords(std::uint32_t fileId, const quorvan::vesk_library::Metadata& metadata,
                       bool newRow);
  // \p written is the metadata just written for the row; none when its
  // stored metadata stayed as it was.
  void RefreshRowDeviceReferences(std::uint32_t fileId,
                                  const std::optional<quorvan::vesk_library::Metadata>& written,
                                  bool newRow);

  // The folder row that FindFileIdByRecord found for the record an add is
  // asking its strategy about, so that the add does not walk there again.
  struct TFolderWalk {
    const TFileRecord* record;
    std::uint32_t folderId;
  };
  TFolderWalk* mFolderWalk = nullptr;

  // What the last FindFileIdForPath found inside a transaction for a path
  // whose own row is missing: the folder row, and the file's state then (rows
  // changed on this connection, data version), so that AddOrUpdateFileForPath
  // of the same path can add below that row when nothing has changed since.
  // Forgotten when a transaction rolls back (which changes neither figure)
  // and with the connection.
  struct TMissingFile {
    quorvan::filesystem::path path;
    std::uint32_t folderId;
    std::int64_t changes;
    std::uint32_t dataVersion;
  };
  std::optional<TMissingFile> mMissingFile;
  void RememberMissingFile(const quorvan::filesystem::path& path, std::uint32_t folderId);
  // Installs ForgetLookups as the connection's rollback hook, or removes it.
  void SetRollbackHook(bool set);
  static void ForgetLookups(void* database);
  struct TFolderOfMissingFile {
    std::uint32_t id;
    std::uint32_t flags;
  };
  // The remembered folder row and its flags when it is still current for
  // \p record of \p path inside a transaction; none otherwise. Forgets it
  // either way.
  std::optional<TFolderOfMissingFile> TakeFolderOfMissingFile(const quorvan::filesystem::path& path,
                                                              const TFileRecord& record);
  // The record's file below \p parentId, or an update of \p existingId, with
  // the parent's flags.
  std::uint32_t InsertRecordBelow(std::uint32_t existingId, std::uint32_t parentId,
                                  std::uint32_t parentFlags, const TFileRecord& record,
                                  const std::optional<quorvan::vesk_library::Metadata>& metadata);

  // Members in this order; the component list has an order of its own.
  TFileDbMetadata mFileDbMetadata;
  TFileDbCleanup mFileDbCleanup;
  TSoundsLabelDbComponent mSoundsLabel;
  TDevicesLabelDbComponent mDevicesLabel;
  TByFileTypeLabelDbComponent mByFileTypeLabel;
  TCrateDbComponent mCrate;
  TMatchFilesDbComponent mMatchFiles;
  TZ4VLabelDbComponent mZ4VLabel;
  TZ4VCommonDbComponent mZ4VCommon;
  TDrumsLabelDbComponent mDrumsLabel;
  TPluginsLabelDbComponent mPluginsLabel;
  TFetchUserFolderDbComponent mFetchUserFolder;
  TOptimizerStatsComponent mOptimizerStats;
  TColorsLabelDbComponent mColorsLabel;
  TPluginsScanDbComponent mPluginsScan;
  TTemplatesLabelDbComponent mTemplatesLabel;
  TImportExportDbComponent mImportExport;
  TPackLabelDbComponent mPackLabel;
  TSoundAnalysisDbComponent mSoundAnalysis;
  bool mRescanNeeded = false;
  bool mRescanChecked = false;
  TSqlFunctionCallback mFileKindFunction;
  bool mUseWal;
  bool mStatsTriggerOption;
  // How AboutFile names the library.
  std::string mFileName = "the library database";
  // Released in reverse order: the lookup before the handle it runs on.
  std::shared_ptr<quorvan::database::Database> mDatabaseHandle;
  quorvan::vesk_library::KeywordByIdQuery mKeywordLookup;
};

// Type and version helpers of the scan and update operations.

// The short name of the code's registry row; nullptr for '----' and for an
// unregistered code.
const char* SFileTypeShortNameOfCode(std::uint32_t typeCode);
// The registered number of the metadata's code; else the folder type of a
// folder on disk, else the type of the path's name.
std::uint32_t
SFileTypeNumberForScan(const quorvan::filesystem::path& path,
                       const std::optional<quorvan::vesk_library::Metadata>& metadata);
// The metadata's registered code, else the code of the path info's type
// number ('----' when that is not registered either).
std::uint32_t
SFileTypeCodeForUpdate(const TFilePathInfo& pathInfo,
                       const std::optional<quorvan::vesk_library::Metadata>& metadata);
bool SHasRegisteredTypeCode(const std::optional<quorvan::vesk_library::Metadata>& metadata);
// The metadata's version unless it is absent or negative as i32.
std::int32_t SMetadataVersionOr(const std::optional<quorvan::vesk_library::Metadata>& metadata,
                                std::int32_t defaultVersion);
// Throws TException with the code's message when \p error is set, after
// "'<file>': " when \p file is given.
void SThrowOnErrorCode(std::error_code error, const quorvan::filesystem::path& file = {});

#endif // QUORVAN_VESK_LIBRARY_TFILEDATABASE_H
