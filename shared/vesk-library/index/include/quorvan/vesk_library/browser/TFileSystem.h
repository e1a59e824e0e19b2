//===- quorvan/vesk_library/browser/TFileSystem.h - Browser base -*- C++ -*-===//
//
// TFileSystem: the abstract face of the library browser: opening the library
// database, observers, stored file data, the interfaces it hands out and
// the hooks the host sets. Guarded operations answer their empty value
// when there is no usable database.
//
// Thread-safety: none; one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_TFILESYSTEM_H
#define QUORVAN_VESK_LIBRARY_BROWSER_TFILESYSTEM_H

#include "Kestos/files/TFileSystemObserver.h"
#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TInterfaceRefPtr.h"
#include "quorvan/database/Database.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/IAsyncFileRegister.h"
#include "quorvan/vesk_library/browser/IFileSystemImportExport.h"
#include "quorvan/vesk_library/browser/IFileSystemPlugins.h"
#include "quorvan/vesk_library/browser/IFileSystemRescan.h"
#include "quorvan/vesk_library/browser/IFileSystemUpdate.h"
#include "quorvan/vesk_library/browser/IFileSystemVisibility.h"
#include "quorvan/vesk_library/browser/IFolderProperties.h"
#include "quorvan/vesk_library/browser/ILibrary.h"
#include "quorvan/vesk_library/browser/ILibrarySliceRegistry.h"
#include "quorvan/vesk_library/browser/IOsVolumeMonitor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What the library holds of one path: the stored metadata (version: the
// scanner version) and the row's id, 0 for none.
struct TStoredMetadata {
  std::optional<quorvan::vesk_library::Metadata> mMetadata;
  std::uint32_t mFileId = 0;
};

class TFileSystem : public TForgetable {
public:
  virtual void OpenInMemoryDatabase() = 0;
  virtual void SetSpareFlag(bool flag) = 0;
  // Options: 1 writable, 2 WAL journal, 4 statistics trigger.
  virtual void OpenDatabase(const quorvan::filesystem::path& path, std::uint32_t options,
                            std::uint32_t triggerValue, std::int32_t stalePercent) = 0;
  virtual bool IsDatabaseUsable() = 0;
  virtual void MarkDatabaseCorrupted() = 0;
  // Also while the database is marked corrupt.
  virtual std::shared_ptr<quorvan::database::Database> GetSharedDatabase() = 0;
  virtual quorvan::filesystem::path GetDatabasePath() = 0;
  virtual void SetVolumeMonitor(TInterfaceRefPtr<IOsVolumeMonitor> monitor) = 0;
  virtual void AddObserver(TFileSystemObserver* observer) = 0;
  virtual void RemoveObserver(TFileSystemObserver* observer) = 0;
  virtual void NotifyReset() = 0;
  virtual std::optional<quorvan::vesk_library::Metadata>
  GetMetadataValues(std::uint32_t fileId) = 0;
  virtual TStoredMetadata GetStoredMetadataForPath(const quorvan::filesystem::path& path) = 0;
  // The metadata keys naming keywords of the keyword's tree.
  virtual std::vector<std::uint32_t> GetMetadataKeysForKeywordTree(std::uint32_t keywordId) = 0;
  virtual TInterfaceRefPtr<IFileSystemUpdate> GetUpdate() = 0;
  virtual TInterfaceRefPtr<IFileSystemUpdate> GetUpdateForScan() = 0;
  // kSchemaVersionUnknown without a usable database.
  virtual std::uint32_t GetSchemaVersion() = 0;
  // Asked once per database; false without a database.
  virtual bool CheckForRescanOnStart() = 0;
  virtual std::uint32_t GetFileIdForPath(const quorvan::filesystem::path& path) = 0;
  virtual TFilePathInfo GetFileInfoForPath(const quorvan::filesystem::path& path) = 0;
  virtual TFilePathInfo GetFileById(std::uint32_t fileId, bool checkDisk) = 0;
  virtual std::uint32_t GetParentId(std::uint32_t fileId) = 0;
  // The places above the row.
  virtual std::vector<std::int32_t> GetPlaceAncestors(std::uint32_t fileId) = 0;
  virtual TInterfaceRefPtr<IFolderProperties> GetFolderProperties() = 0;
  virtual TInterfaceRefPtr<IFolderProperties> GetFolderPropertiesForReader() = 0;
  virtual TInterfaceRefPtr<NFileSystemLibrary::ILibrary> GetLibrary() = 0;
  virtual TInterfaceRefPtr<IFileSystemVisibility> GetVisibility() = 0;
  virtual TInterfaceRefPtr<IFileSystemRescan> GetRescan() = 0;
  virtual TInterfaceRefPtr<IFileSystemImportExport> GetImportExport() = 0;
  virtual TInterfaceRefPtr<IFileSystemPlugins> GetPlugins() = 0;
  virtual TInterfaceRefPtr<ILibrarySliceRegistry> GetLibrarySliceRegistry() = 0;
  virtual void SetLibrarySliceRegistry(TInterfaceRefPtr<ILibrarySliceRegistry> registry) = 0;
  // Held weakly: the register's owners decide how long it lives. Null
  // clears the link.
  virtual void SetAsyncFileRegister(TInterfaceRefPtr<IAsyncFileRegister> fileRegister) = 0;
  virtual void Analyze() = 0;
  virtual void RegenerateStatsIfAbsent() = 0;
  virtual bool AreStatisticsAvailable() = 0;
  // Drops unused keywords and dangling ancestor pairs; true when keyword
  // rows had to be created for the user keywords file.
  virtual bool CleanupDatabase(const quorvan::filesystem::path& userKeywordsFile) = 0;
  // Sound analysis.
  virtual void RemoveOutdatedFeatureValues() = 0;
  virtual void IncrementFeValuesUpdateCount() = 0;

  static constexpr std::uint32_t kSchemaVersionUnknown = 0xFFFFFFFF;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_TFILESYSTEM_H
