//===- RescanHelpers.cpp - Rescan queries and file-database helpers --------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/TFileRecord.h"

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

namespace {

// A folder's type from what the folder holds, a file's from its name.
std::uint32_t TypeNumberOfDiskItem(const fs::path& path, bool isFolder) {
  return isFolder ? SFolderFileType(path) : AFileTypes::FileTypeOfPath(path);
}

} // namespace

// A missing connection counts as unusable just as a corrupted one does, so callers make one check
// for both cases.
bool TFileDatabase::IsCorruptedOrDetached() const {
  const IDatabase* connection = GetConnection();
  return connection == nullptr || connection->IsCorrupted();
}

// Builds the record from one status read of the path and returns the id of the row it writes. When
// TakeFolderOfMissingFile hands back the folder found by an earlier look-up, the row goes straight
// under that folder in an exclusive transaction. Otherwise AddOrUpdateFile decides, through the
// identity strategy, whether a row already exists.
std::uint32_t TFileDatabase::AddOrUpdateFileForPath(const fs::path& path,
                                                    const std::optional<Metadata>& metadata) {
  // The status read that makes the record decides the type as well.
  const TFileRecord record = SFileRecordFromDiskTyped(path, [&](bool isFolder) {
    // Metadata whose type code the registry knows takes priority over the path. Otherwise the disk
    // item decides, using the isFolder flag from the same status read.
    return SHasRegisteredTypeCode(metadata) ? AFileTypes::FileTypeFromTypeId(metadata->mFileType)
                                            : TypeNumberOfDiskItem(path, isFolder);
  });
  // A look-up of the path just found its folder and no row for it: the add
  // need not look again.
  if (const auto folder = TakeFolderOfMissingFile(path, record)) {
    quorvan::database::Transaction transaction;
    BeginTransaction(transaction, true);
    // The leading 0 sits where InsertChildFile passes the id that FindChildFile found, because
    // this look-up already found no row.
    const std::uint32_t id = InsertRecordBelow(0, folder->id, folder->flags, record, metadata);
    SCommitTransaction(transaction);
    return id;
  }
  // This is the general path, taken when there was no recent look-up to reuse.
  TFileNameResourceIdentityStrategy strategy(*this);
  return AddOrUpdateFile(record, metadata, strategy);
}

// Looks up and writes in one exclusive transaction, so no other writer can add the same child
// between the look-up and the insert. Returns the id that InsertFileOfTypeNumber gives back.
std::uint32_t TFileDatabase::InsertChildFile(std::uint32_t parentId, const TString& name,
                                             std::uint32_t modDate, std::uint64_t size,
                                             std::uint32_t fileTypeNumber, std::uint32_t flags,
                                             bool flagsGiven,
                                             const std::optional<Metadata>& metadata) {
  quorvan::database::Transaction transaction;
  BeginTransaction(transaction, true);
  // Looked up again inside the transaction, so the existing child is the
  // row written.
  const std::uint32_t existingId = FindChildFile(parentId, name);
  const std::uint32_t id = InsertFileOfTypeNumber(existingId, parentId, name, modDate, size,
                                                  fileTypeNumber, flags, flagsGiven, metadata);
  SCommitTransaction(transaction);
  return id;
}

// Returns nullptr for kNoFileType and for any code the registry holds no valid info for, so
// callers must check for null before using the name.
const char* SFileTypeShortNameOfCode(std::uint32_t typeCode) {
  if (typeCode == quorvan::vesk_library::kNoFileType)
    return nullptr;
  const AFileTypes::TFileTypeInfo& info = AFileTypes::Registry().InfoForTypeId(typeCode);
  return info.IsValid() ? info.mShortName : nullptr;
}

bool SHasRegisteredTypeCode(const std::optional<Metadata>& metadata) {
  // Only metadata whose mFileType maps to a nonzero file type counts as registered. No metadata,
  // or a code that FileTypeFromTypeId turns into 0, gives false.
  return metadata && AFileTypes::FileTypeFromTypeId(metadata->mFileType) != 0;
}

// Uses the same priority as AddOrUpdateFileForPath, but reads the folder flag itself. The error
// from is_directory is ignored, so an unreadable path counts as a file and is typed by its name.
std::uint32_t SFileTypeNumberForScan(const fs::path& path,
                                     const std::optional<Metadata>& metadata) {
  if (SHasRegisteredTypeCode(metadata))
    return AFileTypes::FileTypeFromTypeId(metadata->mFileType);
  std::error_code error;
  return TypeNumberOfDiskItem(path, fs::is_directory(path, error));
}

// Returns a type code, not a file type number: the metadata's registered code, else the registry's
// id for the path's file type, else kNoFileType.
std::uint32_t SFileTypeCodeForUpdate(const TFilePathInfo& pathInfo,
                                     const std::optional<Metadata>& metadata) {
  if (SHasRegisteredTypeCode(metadata))
    return metadata->mFileType;
  const AFileTypes::TFileTypeInfo& info =
      AFileTypes::Registry().InfoForFileType(pathInfo.mFileType);
  return info.IsValid() ? info.mTypeId : quorvan::vesk_library::kNoFileType;
}

// mVersion is read as a signed 32-bit value, so values of 2^31 and above fall back to the default.
// For example, AddOrUpdatePack stores uint32(-1), which reads as -1 and yields defaultVersion.
std::int32_t SMetadataVersionOr(const std::optional<Metadata>& metadata,
                                std::int32_t defaultVersion) {
  if (!metadata || static_cast<std::int32_t>(metadata->mVersion) < 0)
    return defaultVersion;
  return static_cast<std::int32_t>(metadata->mVersion);
}

// With a non-empty path the message gets an escaped, quoted prefix, as in "'a/b': " followed by
// the error text; an empty path gives the error text alone.
void SThrowOnErrorCode(std::error_code error, const quorvan::filesystem::path& file) {
  if (!error)
    return;
  const std::string where = file.empty() ? std::string() : "'" + fs::escape_path(file) + "': ";
  throw TException(TLocalizedText(TString::FromUtf8(where + error.message())));
}
