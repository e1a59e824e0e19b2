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
#include <system_error>
#include <utility>
#include <vector>

// Rows and records that the look-ups take and give.
struct TFileRecord;
struct TFileData;
struct TFilePathInfo;

class TFileDatabase : public TDatabaseControl {
public:
  static constexpr std::uint32_t kOptionWritable = 1;
  static constexpr std::uint32_t kOptionUseWal = 2;
  static constexpr std::uint32_t kOptionStatsTrigger = 4;
  static constexpr std::uint32_t kSchemaVersion = 1218;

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

  // Search text and device data.

  // Metadata values and user data.

private:
  // The body of "map_filetype_to_filekind"; the context is the database.
  static std::int32_t FileKindOfType(void* context, std::int64_t fileType);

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
  // Released in reverse order: the lookup before the handle it runs on.
  std::shared_ptr<quorvan::database::Database> mDatabaseHandle;
  quorvan::vesk_library::KeywordByIdQuery mKeywordLookup;
};

#endif // QUORVAN_VESK_LIBRARY_TFILEDATABASE_H
