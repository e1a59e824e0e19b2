//===- MetadataValues.cpp - Metadata values of file rows -------------------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"

#include "filedb/RegisteredStatements.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/MetadataKeys.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <string>
#include <utility>

namespace fs = quorvan::filesystem;
using quorvan::database::Transaction;
using quorvan::vesk_library::Metadata;
using quorvan::vesk_library::MetadataKey;
using quorvan::vesk_library::MetadataUpdate;

using filedb::Registered;

namespace {

// The bit pattern of -1 as a 32-bit unsigned value. UpdateFile casts mVersion to int32, so this
// value becomes -1 and is stored as "no version".
constexpr std::uint32_t kNoVersion = 0xFFFFFFFF;
// The value bound to :syncflag when the caller reports the data as synced; 0 is bound otherwise.
constexpr std::int64_t kSyncFlag = 256;

// Holds no values, no version and no file type. Every metadata read starts from this, and it is
// the fallback when a file has no stored rows.
Metadata EmptyMetadata() {
  Metadata metadata;
  metadata.mVersion = kNoVersion;
  metadata.mFileType = quorvan::vesk_library::kNoFileType;
  return metadata;
}

// The short name of a type code's registry row; none for '----'.
const char* ShortNameOfTypeCode(std::uint32_t code) {
  if (code == quorvan::vesk_library::kNoFileType)
    return nullptr;
  return AFileTypes::Registry().InfoForTypeId(code).mShortName;
}

// The record of an item on disk, typed as the disk shows it.
TFileRecord RecordOfDiskItem(const fs::path& path) {
  // The error code is not inspected. Only a true result from is_directory picks the folder type; a
  // path that cannot be checked is typed from its name.
  std::error_code error;
  const bool isFolder = fs::is_directory(path, error);
  return SFileRecordFromDisk(path,
                             isFolder ? SFolderFileType(path) : AFileTypes::FileTypeOfPath(path));
}

// SetMetadataValues uses this to skip writing when the update sets neither version nor file type
// and lists no key changes.
bool IsEmptyUpdate(const MetadataUpdate& update) {
  return !update.mVersion && !update.mFileType && update.mChanges.empty();
}

} // namespace

// Each row holds an integer value, a text value and a key id, in that order. The key's registered
// type picks which value column is read, and keys of any other type are dropped. The function
// returns nullopt when nothing was added, including when every row had an unknown key. Version and
// file type stay at their empty markers; GetFileWithScannerVersion fills them.
std::optional<Metadata> TFileDatabase::GetMetadataValues(std::uint32_t fileId,
                                                         bool nonTransientOnly) {
  TDbStatementGuard guard(Registered(*this, nonTransientOnly
                                                ? KGetNonTransientMetadataValuesForFileQuery
                                                : KGetMetadataValuesForFileQuery));
  guard->BindInt64(":fileid", fileId);
  const quorvan::vesk_library::MetadataKeyRegistry& keys = quorvan::vesk_library::metadataKeys();
  Metadata metadata = EmptyMetadata();
  while (guard->Step()) {
    guard->CheckColumnCount(3);
    std::int64_t keyId = 0;
    guard->GetInt64(2, keyId);
    const MetadataKey& key = keys.keyForId(static_cast<std::uint32_t>(keyId));
    // The default row is typed string too; an unknown key must not get in.
    if (key.mId == quorvan::vesk_library::kNoMetadataKey)
      continue;
    if (key.mType == quorvan::vesk_library::kMetadataIntegerType) {
      // 64-bit: sizes above 2 GiB are stored whole.
      std::int64_t value = 0;
      metadata.addValue<std::int64_t>(key.mId, guard->GetInt64(0, value));
    } else if (key.mType == quorvan::vesk_library::kMetadataStringType) {
      std::string value;
      guard->GetUtf8(1, value);
      metadata.addValue<std::string>(key.mId, std::move(value));
    }
  }
  if (metadata.mValues.empty())
    return std::nullopt;
  return metadata;
}

// Returns an empty info when the path has no id, the row cannot be read, or no path can be rebuilt
// from the record. Example: a file with no metadata rows but scanner version 3 gets empty metadata
// with version 3 and the row's file type. With neither metadata nor a scanner version, mMetadata
// stays empty.
TFileDatabase::TStoredFileInfo
TFileDatabase::GetFileWithScannerVersion(const quorvan::filesystem::path& path) {
  const std::uint32_t id = FindFileIdForPath(path);
  if (id < 1)
    return TStoredFileInfo();
  TFileRecord record;
  {
    TDbStatementGuard guard(Registered(*this, KGetFileQuery));
    guard->BindInt64(":fileid", id);
    if (!guard->Step())
      return TStoredFileInfo();
    ReadFileRecordFromRow(*guard.Get(), record);
  }
  TStoredFileInfo info;
  info.mPathInfo = SFilePathInfoFromRecord(record, true);
  if (info.mPathInfo.mPath.empty())
    return TStoredFileInfo();
  info.mFileId = id;
  info.mMetadata = GetMetadataValues(id, false);

  // Stays -1 when the query yields no row, which marks that the file has no scanner version.
  std::int64_t scannerVersion = -1;
  {
    TDbStatementGuard guard(Registered(*this, KSqlGetScannerVersionForFileQuery));
    guard->BindInt64(":fileid", id);
    if (guard->Step()) {
      guard->CheckColumnCount(1);
      guard->GetInt64(0, scannerVersion);
    }
  }
  if (!info.mMetadata && scannerVersion >= 0)
    info.mMetadata = EmptyMetadata();
  if (info.mMetadata) {
    // When metadata exists but no scanner version was found, -1 becomes 0xFFFFFFFF here, the same
    // value as kNoVersion.
    info.mMetadata->mVersion = static_cast<std::uint32_t>(scannerVersion);
    info.mMetadata->mFileType = record.mFileType;
  }
  return info;
}

// The type code comes from the metadata when it maps to a known file type. Otherwise it comes from
// the registry entry for the path's file type, and failing both it is kNoFileTypeCode.
void TFileDatabase::UpdateFile(std::uint32_t fileId, const TFilePathInfo& pathInfo,
                               const std::optional<Metadata>& metadata) {
  std::uint32_t typeCode = kNoFileTypeCode;
  if (metadata && AFileTypes::FileTypeFromTypeId(metadata->mFileType) != 0) {
    typeCode = metadata->mFileType;
  } else {
    const AFileTypes::TFileTypeInfo& info =
        AFileTypes::Registry().InfoForFileType(pathInfo.mFileType);
    if (info.IsValid())
      typeCode = info.mTypeId;
  }
  const TFileRowDeviceData device = SFileRowDeviceData(metadata);
  // The version is -1 when there is no metadata or when mVersion is negative read as signed. For
  // example, kNoVersion (0xFFFFFFFF) gives -1.
  const std::int32_t version = metadata && static_cast<std::int32_t>(metadata->mVersion) >= 0
                                   ? static_cast<std::int32_t>(metadata->mVersion)
                                   : -1;
  // Joins the scanner's transaction; alone, the row and its metadata still
  // change together.
  Transaction transaction;
  BeginTransaction(transaction, true);
  // Only the masked bits of the current flags are passed on. Example: mask 0b0110 and current
  // flags 0b0011 give 0b0010. Without a mask, flagsGiven is false and flags stays 0.
  std::uint32_t flags = 0;
  const bool flagsGiven = device.mFlagsMask.has_value();
  if (flagsGiven)
    flags = *device.mFlagsMask & GetFileFlags(fileId);
  UpdateFileRow(fileId, typeCode, static_cast<std::uint32_t>(pathInfo.mModDate), pathInfo.mSize,
                flags, flagsGiven, version, device.mDeviceType, device.mDeviceArch,
                device.mDeviceId, device.mSubtype);
  if (metadata)
    WriteMetadata(fileId, *metadata);
  // The search row is rebuilt after the metadata rows are written. It is built from the file name,
  // the short name of the chosen type code (null for no type) and the metadata given.
  RefreshSearchAggregation(fileId, TString(pathInfo.mPath.filename().native()),
                           ShortNameOfTypeCode(typeCode), metadata);
  RefreshDeviceReferences(fileId);
  SCommitTransaction(transaction);
}

// Reads the current values, using empty metadata when there are none, and applies the update. It
// then returns the difference between the result and the old values. When that difference is
// empty, nothing is written and no transaction is begun.
MetadataUpdate TFileDatabase::SetMetadataValues(std::uint32_t fileId,
                                                const MetadataUpdate& update) {
  const Metadata current = GetMetadataValues(fileId, false).value_or(EmptyMetadata());
  const Metadata next = quorvan::vesk_library::applyMetadataUpdate(current, update);
  MetadataUpdate change = quorvan::vesk_library::diffMetadata(next, current);
  if (IsEmptyUpdate(change))
    return change;

  // The search row, the metadata rows and the device references change
  // together or not at all.
  Transaction transaction;
  BeginTransaction(transaction, true);
  std::optional<TString> name;
  {
    TDbStatementGuard guard(Registered(*this, KSqlGetFileNameByIdQuery));
    guard->BindInt64(":fileid", fileId);
    if (guard->Step()) {
      guard->CheckColumnCount(1);
      guard->GetText(0, name.emplace());
    }
  }
  // The search row is rewritten only when the file row has a name. A missing row still gets its
  // metadata written and its device references refreshed.
  if (name) {
    // The search insert gets its own transaction, begun inside the outer one and committed before
    // the metadata rows are written.
    Transaction searchTransaction;
    BeginTransaction(searchTransaction, true);
    // The type word comes from the row, as in a full refresh: metadata read
    // back from the database never carries the file's type.
    InsertSearchAggregation(fileId, *name, ShortNameOfTypeCode(GetFileType(fileId)), next);
    SCommitTransaction(searchTransaction);
  }
  WriteMetadata(fileId, next);
  RefreshDeviceReferences(fileId);
  SCommitTransaction(transaction);
  return change;
}

// All of this runs in one transaction. The item on disk gets a file row, and the edit source, edit
// date and sync flag are stored. The file's metadata is then replaced by the song id, the hash id
// and one integer value per reference, holding that reference's file id.
void TFileDatabase::UpdateCloudManagerData(
    const quorvan::filesystem::path& path, const TString& editSource, std::uint32_t editDate,
    const TString& songId, const TString& hashId, bool synced,
    const std::vector<std::pair<quorvan::filesystem::path, std::uint32_t>>& references) {
  Transaction transaction;
  BeginTransaction(transaction, true);
  TFileNameResourceIdentityStrategy strategy(*this);
  const std::uint32_t id = AddOrUpdateFile(RecordOfDiskItem(path), std::nullopt, strategy);
  {
    TDbStatementGuard guard(Registered(*this, KUpdateCloudManagerDataStmt));
    guard->BindInt64(":fileid", id)
        .BindText(":editsource", editSource)
        .BindInt64(":editdate", editDate)
        .BindInt64(":syncflag", synced ? kSyncFlag : 0);
    guard->Step();
  }
  MetadataUpdate update;
  // deleteAll comes first, so the update replaces every stored value of the file rather than
  // merging with it.
  update.deleteAll();
  update.deleteAllFor(SFourCharCode("CcSI"));
  update.add<std::string>(SFourCharCode("CcSI"), songId.ToUtf8String());
  update.deleteAllFor(SFourCharCode("CcHI"));
  update.add<std::string>(SFourCharCode("CcHI"), hashId.ToUtf8String());
  // Each reference path gets a file row through the same strategy, and its id is stored under the
  // key paired with it. Two references with the same key both stay as values of that key.
  for (const auto& [referencePath, key] : references) {
    const std::uint32_t referenceId =
        AddOrUpdateFile(RecordOfDiskItem(referencePath), std::nullopt, strategy);
    update.add<std::int64_t>(key, referenceId);
  }
  SetMetadataValues(id, update);
  SCommitTransaction(transaction);
}
