//===- Keywords.cpp - Keyword rows and user keyword edits -----------------===//
//
// Creating keyword rows, setting a file's user keywords, and removing and
// renaming a keyword with its tree.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "filedb/RegisteredStatements.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "quorvan/vesk_library/KeywordPaths.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <algorithm>

using filedb::TWriteTransaction;

namespace {

constexpr std::uint32_t kUserKeywordKey = SFourCharCode("UKey");

// The stored path of a keyword row; empty for the root and for a row that
// is no keyword.
TString StoredKeywordPath(const TFileDatabase& database, std::uint32_t keywordId) {
  const quorvan::vesk_library::KeywordByIdQuery& lookup = database.GetKeywordLookup();
  if (!lookup)
    database.ThrowDatabaseError(TString("database not open"));
  std::error_code error;
  const quorvan::vesk_library::Keyword keyword =
      lookup(static_cast<std::int32_t>(keywordId), error);
  if (error)
    database.ThrowDatabaseError(TString::FromUtf8(error.message()));
  return TString::FromUtf8(keyword.path);
}

// Rows are named by trimmed names, so a new name is trimmed too; empty when
// it is blank or holds the separator.
TString KeywordLeafName(const TString& name) {
  std::vector<TString> names = SSplitKeywordPath(name);
  if (names.size() != 1)
    return TString();
  return std::move(names.front());
}

} // namespace

std::uint32_t TFileDatabase::GetOrCreateKeyword(const TString& keywordPath) {
  // An empty name would make a row whose path is no keyword path.
  const std::vector<TString> names = SSplitKeywordPath(keywordPath);
  if (names.empty() ||
      std::any_of(names.begin(), names.end(), [](const TString& n) { return n.GetLength() == 0; }))
    return 0;
  TKeywordResourceIdentityStrategy strategy(*this);
  return AddOrUpdateFile(SFileRecordFromKeyword(keywordPath), std::nullopt, strategy);
}

void TFileDatabase::SetFileKeywords(std::int32_t fileId, const std::vector<TString>& newKeywords,
                                    const std::vector<TString>& oldKeywords) {
  if (fileId < 1)
    return;
  GetFileDbMetadata().SetKeywords(
      static_cast<std::uint32_t>(fileId), std::set<TString>(newKeywords.begin(), newKeywords.end()),
      std::set<TString>(oldKeywords.begin(), oldKeywords.end()), true, false);
}

TUserKeywordsByFileId TFileDatabase::RemoveKeyword(std::uint32_t keywordId) {
  if (keywordId < 1)
    return {};
  TWriteTransaction transaction(*this);
  // Any other row would lose its whole tree below. Nothing is written, so
  // the caller's transaction is not spoilt by a rollback.
  if (StoredKeywordPath(*this, keywordId).GetLength() == 0) {
    transaction.Commit();
    return {};
  }
  TFileDbMetadata& metadata = GetFileDbMetadata();
  TUserKeywordsByFileId result = metadata.GetUserKeywordsByFileId(keywordId);
  const std::vector<std::uint32_t> keys = metadata.GetMetadataKeysForKeywordTree(keywordId);
  metadata.SetPendingExportFlagByKeyword(keywordId);
  metadata.RemoveUserKeywFileMappings(keywordId);
  metadata.RemoveUserKeywMetadataMappings(keywordId);
  // Factory or virtual-folder metadata that names the tree keeps its rows.
  if (keys.empty() || (keys.size() == 1 && keys.front() == kUserKeywordKey)) {
    TWriteTransaction nested(*this);
    DeleteFileTreeRows(keywordId);
    nested.Commit();
  }
  transaction.Commit();
  return result;
}

TRenamedKeywordsByFileId TFileDatabase::RenameKeyword(std::uint32_t keywordId,
                                                      const TString& keywordPath,
                                                      const TString& newLeafName) {
  const TString newName = KeywordLeafName(newLeafName);
  if (keywordId < 1 || newName.GetLength() == 0)
    return {};
  TWriteTransaction transaction(*this);
  // Refusals write nothing and commit, so that a caller's transaction that
  // this one joins is not rolled back with it.
  const auto refuse = [&transaction] {
    transaction.Commit();
    return TRenamedKeywordsByFileId();
  };
  for (const TFileData& sibling : GetSiblings(keywordId))
    if (sibling.mName == newName)
      return refuse();
  // A path that is not the keyword's would rebase nothing and lose the user
  // keywords.
  if (StoredKeywordPath(*this, keywordId) != keywordPath)
    return refuse();
  const TString newPath = SRenameKeywordPathLeaf(keywordPath, newName);
  if (newPath.GetLength() == 0)
    return refuse();

  // Every path is rebased before anything is written; a stored name that is
  // no keyword name rebases to the empty path and refuses the rename.
  const auto rebase = [&](const std::vector<TString>& paths, std::vector<TString>& rebased) {
    rebased.clear();
    for (const TString& path : paths) {
      rebased.push_back(SRebaseKeywordPath(path, keywordPath, newPath));
      if (rebased.back().GetLength() == 0)
        return false;
    }
    return true;
  };
  TFileDbMetadata& metadata = GetFileDbMetadata();
  TRenamedKeywordsByFileId result;
  for (const auto& [fileId, oldPaths] : metadata.GetUserKeywordsByFileId(keywordId)) {
    std::vector<TString> newPaths;
    if (!rebase(oldPaths, newPaths))
      return refuse();
    result.emplace(fileId, std::make_pair(oldPaths, std::move(newPaths)));
  }
  if (result.empty()) {
    std::vector<TString> newPaths;
    if (!rebase(metadata.GetKeywordTree(keywordId), newPaths))
      return refuse();
    for (const TString& path : newPaths)
      GetOrCreateKeyword(path);
  }
  for (const auto& [fileId, paths] : result)
    SetFileKeywords(static_cast<std::int32_t>(fileId), paths.second, {});
  RemoveKeyword(keywordId);
  transaction.Commit();
  return result;
}
