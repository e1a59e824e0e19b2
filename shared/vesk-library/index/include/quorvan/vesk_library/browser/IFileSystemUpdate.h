//===- quorvan/vesk_library/browser/IFileSystemUpdate.h ---------*- C++ -*-===//
//
// IFileSystemUpdate: the scanner's and the host's writes to the library
// (cloud data, user data, transactions; the scanner's writes come with the
// update operations). Without a usable database writes do nothing and
// reads answer empty.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMUPDATE_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMUPDATE_H

#include "Kestos/object/TInterfaceRefPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileData.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct TFeatureValues;

class IFileSystemUpdate {
public:
  using TReferences = std::vector<std::pair<quorvan::filesystem::path, std::uint32_t>>;
  // Called with the path once the rescan is done; may be empty.
  using TRescanDone = std::function<void(const quorvan::filesystem::path&)>;

  // Scanning.
  virtual void UpdateFileMetadata(std::uint32_t fileId,
                                  const quorvan::vesk_library::MetadataUpdate& update) = 0;
  // The child's id; 0 without a database. No flags: both visibility bits.
  virtual std::uint32_t InsertOrUpdateChild(std::uint32_t parentId, const TString& name,
                                            const quorvan::vesk_library::MetadataUpdate& update,
                                            std::uint64_t size, std::uint32_t modDate,
                                            std::uint32_t fileTypeNumber,
                                            std::optional<std::uint32_t> flags) = 0;
  // The path's id; 0 for an empty or unscannable path or without a database.
  virtual std::uint32_t AddOrUpdatePath(const quorvan::filesystem::path& path,
                                        const quorvan::vesk_library::MetadataUpdate& update) = 0;
  virtual void PostAddOrUpdatePath(const quorvan::filesystem::path& path,
                                   const quorvan::vesk_library::MetadataUpdate& update) = 0;

  // Replaces the file's metadata by the cloud ids and the references.
  virtual void SetCloudManagerData(const quorvan::filesystem::path& path, const TString& editSource,
                                   std::uint32_t editDate, const TString& songId,
                                   const TString& hashId, bool synced,
                                   const TReferences& references) = 0;
  virtual void PostSetCloudManagerData(const quorvan::filesystem::path& path,
                                       const TString& editSource, std::uint32_t editDate,
                                       const TString& songId, const TString& hashId, bool synced,
                                       const TReferences& references) = 0;
  virtual void SetFeatureValues(const quorvan::filesystem::path& path,
                                const TFeatureValues& values) = 0;
  // 0 for a path missing on disk.
  virtual std::uint32_t GetOrAddFileId(const quorvan::filesystem::path& path) = 0;
  // These two swallow TException.
  virtual void AddOrUpdatePathNoThrow(const quorvan::filesystem::path& path,
                                      const quorvan::vesk_library::MetadataUpdate& update) = 0;
  virtual void RescanPath(const quorvan::filesystem::path& path) = 0;
  virtual void PostRescanPath(const quorvan::filesystem::path& path, TRescanDone done) = 0;

  // Disk operations with their rows; they run without a database too.
  // Drops the row of an item already gone from disk and tells the observers.
  virtual void RemovePath(const quorvan::filesystem::path& path) = 0;
  virtual void CreateFileWithSize(const quorvan::filesystem::path& path, std::uint64_t size) = 0;
  // The resulting path. Throws TException when the disk step fails.
  virtual quorvan::filesystem::path MovePath(const quorvan::filesystem::path& source,
                                             const quorvan::filesystem::path& destination) = 0;
  virtual quorvan::filesystem::path CopyPath(const quorvan::filesystem::path& source,
                                             const quorvan::filesystem::path& destination,
                                             bool recursive, bool withSoundData) = 0;
  virtual void DeletePath(const quorvan::filesystem::path& path, bool toTrash,
                          bool clearReadOnly) = 0;

  // Exclusive; dropping it uncommitted rolls back. Without a usable
  // database a transaction that commits nothing.
  virtual TInterfaceRefPtr<IDatabaseTransaction> BeginTransaction() = 0;
  // Virtual folders: a root id below 1 marks the whole library.
  virtual void MarkFilesForVirtualFolderReconsideration(std::int32_t rootId) = 0;
  virtual void ResetVirtualFolderReconsideration(std::uint32_t fileId) = 0;
  virtual TUserData GetUserData(const quorvan::filesystem::path& path) = 0;
  // Colours (marked for export), use count and metadata, in one transaction.
  virtual void SetUserData(const TUserData& userData) = 0;
  virtual void PostSetUserData(const TUserData& userData) = 0;

protected:
  ~IFileSystemUpdate() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMUPDATE_H
