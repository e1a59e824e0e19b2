//===- browser/Update.cpp - Scanner writes and user data ------------------===//
//
// The database side of IFileSystemUpdate: the scan of one path, child rows,
// metadata updates, the rescan variants and the user data.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "Kestos/errors/TException.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/vesk_library/MetadataReaders.h"
#include "quorvan/vesk_library/ScanFilter.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/components/TSoundAnalysisDbComponent.h"

#include <utility>

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;
using quorvan::vesk_library::MetadataUpdate;

namespace {

// The starting metadata for a file with no stored values, so applyMetadataUpdate always builds
// from the same version and file type values.
Metadata EmptyMetadata() {
  Metadata metadata;
  metadata.mVersion = 0xFFFFFFFF;
  metadata.mFileType = quorvan::vesk_library::kNoFileType;
  return metadata;
}

// An update counts as empty only when it sets no version, no file type and no changed values.
bool IsEmptyUpdate(const MetadataUpdate& update) {
  return !update.mVersion && !update.mFileType && update.mChanges.empty();
}

// Whole seconds since 1970; 0 when the time cannot be read.
std::int32_t LastWriteSeconds(const fs::path& path) {
  std::error_code error;
  const fs::file_time time = fs::last_write_time(path, error);
  if (error)
    return 0;
  // Dividing ticks since the epoch by ticks per second truncates to whole seconds; for example,
  // 3.5 seconds' worth of ticks gives 3. The result is then narrowed to int32.
  return static_cast<std::int32_t>(time.time_since_epoch().count() / fs::kFileTimeTicksPerSecond);
}

std::uint64_t SizeOnDisk(const fs::path& path) {
  std::error_code error;
  const std::uint64_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

} // namespace

void LFileSystem::UpdateFileMetadata(std::uint32_t fileId, const MetadataUpdate& update) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return;
  // Observers hear of the change only when the update returned by SetMetadataValues is not empty.
  if (!IsEmptyUpdate(database->SetMetadataValues(fileId, update)))
    NotifyMetadataChanged(fileId);
}

std::uint32_t LFileSystem::InsertOrUpdateChild(std::uint32_t parentId, const TString& name,
                                               const MetadataUpdate& update, std::uint64_t size,
                                               std::uint32_t modDate, std::uint32_t fileTypeNumber,
                                               std::optional<std::uint32_t> flags) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return 0;
  // found is the existing child's id. Its stored metadata, or EmptyMetadata when there is none, is
  // the base the update is applied to.
  const std::uint32_t found = database->FindChildFile(parentId, name);
  const Metadata next = quorvan::vesk_library::applyMetadataUpdate(
      GetMetadataValues(found).value_or(EmptyMetadata()), update);
  // flags.value_or(0) together with has_value tells InsertChildFile both the flags and whether any
  // were given, so an absent flags argument is passed as 0 plus false.
  const std::uint32_t id = database->InsertChildFile(parentId, name, modDate, size, fileTypeNumber,
                                                     flags.value_or(0), flags.has_value(), next);
  // A different id means a row was added. For example, found 0 and id 42 notifies, while found 42
  // and id 42 does not, even when the metadata changed.
  if (id != found)
    NotifyFileAdded(id);
  return id;
}

std::uint32_t LFileSystem::AddOrUpdatePath(const fs::path& path, const MetadataUpdate& update) {
  if (path.empty() || !SIsScannablePath(path))
    return 0;
  TFileDatabase* database = GetDatabase();
  if (!database)
    return 0;
  TFileDatabase::TStoredFileInfo stored = database->GetFileWithScannerVersion(path);
  if (stored.mPathInfo.mPath.empty()) {
    const Metadata next = quorvan::vesk_library::applyMetadataUpdate(EmptyMetadata(), update);
    std::uint32_t id = database->AddOrUpdateFileForPath(path, next);
    // When AddOrUpdateFileForPath gives no id, the id is looked up by path, and the added
    // notification goes out for whatever that lookup returns.
    if (id < 1)
      id = GetFileIdForPath(path);
    NotifyFileAdded(id);
    return id;
  }
  const Metadata current = stored.mMetadata.value_or(EmptyMetadata());
  const Metadata next = quorvan::vesk_library::applyMetadataUpdate(current, update);
  const bool metadataChanged = !IsEmptyUpdate(quorvan::vesk_library::diffMetadata(next, current));
  TFilePathInfo& info = stored.mPathInfo;
  const std::int32_t modDate = LastWriteSeconds(path);
  const std::uint64_t size = SizeOnDisk(path);
  // The row is rewritten when either the mod date or the size on disk differs from the stored one.
  // For example, a stored size of 100 against 120 on disk counts as a change even with equal
  // dates.
  const bool changedOnDisk = modDate != info.mModDate || size != info.mSize;
  info.mModDate = modDate;
  info.mSize = size;
  // UpdateFile writes in an exclusive transaction of its own (joining the
  // caller's), so the row and its metadata never change apart.
  if (metadataChanged || changedOnDisk)
    database->UpdateFile(stored.mFileId, info, next);
  if (metadataChanged)
    NotifyMetadataChanged(stored.mFileId);
  return stored.mFileId;
}

void LFileSystem::PostAddOrUpdatePath(const fs::path& path, const MetadataUpdate& update) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostAddOrUpdatePath(path, update);
  else
    GetUpdateForScan()->AddOrUpdatePath(path, update);
}

void LFileSystem::SetFeatureValues(const fs::path& path, const TFeatureValues& values) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return;
  const std::uint32_t id = GetFileIdForPath(path);
  if (id >= 1)
    database->GetSoundAnalysis().SetFeatureValues(static_cast<std::int32_t>(id), values);
}

// Refuses paths that cannot be stat'ed or do not exist, then reuses an existing id. Only a path
// with no row is added, with an empty update, through the IFileSystemUpdate view of this object.
std::uint32_t LFileSystem::GetOrAddFileId(const fs::path& path) {
  if (!GetDatabase())
    return 0;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status))
    return 0;
  const std::uint32_t id = GetFileIdForPath(path);
  if (id >= 1)
    return id;
  return static_cast<IFileSystemUpdate*>(this)->AddOrUpdatePath(path, MetadataUpdate());
}

void LFileSystem::AddOrUpdatePathNoThrow(const fs::path& path, const MetadataUpdate& update) {
  try {
    GetUpdateForScan()->AddOrUpdatePath(path, update);
  } catch (const TException&) {
    // The scanner goes on with the next path; the exception logged itself.
    // Inside the scanner's transaction the failure is not lost: that
    // transaction can no longer commit, and its commit raises the failure.
  }
}

void LFileSystem::RescanPath(const fs::path& path) {
  if (path.empty())
    return;
  try {
    // Metadata is read before any write. The write goes through the no-throw variant, so a failure
    // there is swallowed by that variant rather than by this catch.
    const MetadataUpdate update = SReadMetadataForPath(path);
    GetUpdateForScan()->AddOrUpdatePathNoThrow(path, update);
  } catch (const TException&) {
    // An unreadable item keeps its row as it is.
  }
}

// On the synchronous path, done is called with the path after the rescan, and only when it is set.
// Otherwise the async register takes ownership of done.
void LFileSystem::PostRescanPath(const fs::path& path, TRescanDone done) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister()) {
    fileRegister->PostRescanPath(path, std::move(done));
    return;
  }
  GetUpdateForScan()->RescanPath(path);
  if (done)
    done(path);
}

void LFileSystem::SetUserData(const TUserData& userData) {
  TFileDatabase* database = userData.mPath.empty() ? nullptr : GetDatabase();
  if (!database)
    return;
  const std::uint32_t id = database->FindFileIdForPath(userData.mPath);
  if (id < 1)
    return;
  // Colors, use count and metadata are written inside one transaction, which SCommitTransaction
  // commits after the last step.
  quorvan::database::Transaction transaction;
  database->BeginTransaction(transaction, true);
  database->GetImportExport().SetAllColors(static_cast<std::int32_t>(id), userData.mColors, true);
  database->SetUseCount(id, userData.mUseCount);
  if (!IsEmptyUpdate(userData.mMetadata))
    static_cast<IFileSystemUpdate*>(this)->UpdateFileMetadata(id, userData.mMetadata);
  SCommitTransaction(transaction);
}

void LFileSystem::PostSetUserData(const TUserData& userData) {
  if (userData.mPath.empty())
    return;
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostSetUserData(userData);
  else
    static_cast<IFileSystemUpdate*>(this)->SetUserData(userData);
}
