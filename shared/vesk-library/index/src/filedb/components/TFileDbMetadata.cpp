//===- TFileDbMetadata.cpp - Keyword statements and library resets ---------===//
//
// The keyword queries and edits over the tree of one keyword, the rewrite of
// one kind of keyword of a file, and the library-wide resets.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TFileDbMetadata.h"

#include "filedb/RegisteredStatements.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileDatabase.h"

using filedb::Registered;
using filedb::RunOnFile;
using filedb::TWriteTransaction;

namespace {

// SetKeywords writes factory keywords under the first key and user keywords under the second.
constexpr std::uint32_t kFactoryKeywordKey = SFourCharCode("Keyw");
constexpr std::uint32_t kUserKeywordKey = SFourCharCode("UKey");

// The registered statement with :keywid bound.
TRefPtr<TDbStatement> KeywordStatement(const TFileDatabase& database, const char* sql,
                                       std::uint32_t keywordId) {
  TRefPtr<TDbStatement> statement = Registered(database, sql);
  statement->BindInt(":keywid", static_cast<std::int32_t>(keywordId));
  return statement;
}

// Ids below 1 run nothing; otherwise the statement, with :keywid bound, executes under a guard.
void RunOnKeyword(const TFileDatabase& database, const char* sql, std::uint32_t keywordId) {
  if (keywordId < 1)
    return;
  TDbStatementGuard guard(KeywordStatement(database, sql, keywordId));
  guard->Exec();
}

// Runs one registered statement in its own write transaction, for the library-wide resets below.
void RunInTransaction(TFileDatabase& database, const char* sql) {
  TWriteTransaction transaction(database);
  Registered(database, sql)->Exec();
  transaction.Commit();
}

} // namespace

TFileDbMetadata::TFileDbMetadata(TFileDatabase& owner) : mOwner(&owner) {}

// Registers thirteen statements with the owner's registry, each under the name of its constant;
// the queries and edits below look them up through Registered.
void TFileDbMetadata::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  for (const TNamedStatement& statement :
       {TNamedStatement{"KDeviceFileIdFromCoreLibraryQuery", KDeviceFileIdFromCoreLibraryQuery},
        TNamedStatement{"KPluginFileIdQuery", KPluginFileIdQuery},
        TNamedStatement{"KRemoveAllKeywordMappingsStmt", KRemoveAllKeywordMappingsStmt},
        TNamedStatement{"KResetScannerVersionForAllPluginsStmt",
                        KResetScannerVersionForAllPluginsStmt},
        TNamedStatement{"KRemoveAllKeywordMetadataStmt", KRemoveAllKeywordMetadataStmt},
        TNamedStatement{"KUserKeywordsByFileIdQuery", KUserKeywordsByFileIdQuery},
        TNamedStatement{"KMetadataKeysForKeywTreeQuery", KMetadataKeysForKeywTreeQuery},
        TNamedStatement{"KKeywordTreeQuery", KKeywordTreeQuery},
        TNamedStatement{"KRemoveUserKeywFileMappingsStmt", KRemoveUserKeywFileMappingsStmt},
        TNamedStatement{"KRemoveUserKeywMetadataMappingsStmt", KRemoveUserKeywMetadataMappingsStmt},
        TNamedStatement{"KResetAllColorsStmt", KResetAllColorsStmt},
        TNamedStatement{"KSetPendingExportFlagStmt", KSetPendingExportFlagStmt},
        TNamedStatement{"KSetPendingExportFlagByKeywordStmt", KSetPendingExportFlagByKeywordStmt}})
    registry.Register(statement);
}

// Groups the second column's paths under the first column's file id, narrowed to 32 bits. Several
// rows for one file give several paths in row order, and an id below 1 gives an empty map without
// a query.
TUserKeywordsByFileId TFileDbMetadata::GetUserKeywordsByFileId(std::uint32_t keywordId) {
  TUserKeywordsByFileId result;
  if (keywordId < 1)
    return result;
  TDbStatementGuard guard(KeywordStatement(*mOwner, KUserKeywordsByFileIdQuery, keywordId));
  while (guard->Step()) {
    guard->CheckColumnCount(2);
    std::int64_t fileId = 0;
    guard->GetInt64(0, fileId);
    TString path;
    guard->GetText(1, path);
    result[static_cast<std::uint32_t>(fileId)].push_back(std::move(path));
  }
  return result;
}

// Each row's text is written straight into a fresh element made by emplace_back.
std::vector<TString> TFileDbMetadata::GetKeywordTree(std::uint32_t keywordId) {
  std::vector<TString> paths;
  if (keywordId < 1)
    return paths;
  TDbStatementGuard guard(KeywordStatement(*mOwner, KKeywordTreeQuery, keywordId));
  while (guard->Step()) {
    guard->CheckColumnCount(1);
    guard->GetText(0, paths.emplace_back());
  }
  return paths;
}

// Keys come back as 64-bit values and are narrowed to 32 bits.
std::vector<std::uint32_t> TFileDbMetadata::GetMetadataKeysForKeywordTree(std::uint32_t keywordId) {
  std::vector<std::uint32_t> keys;
  if (keywordId < 1)
    return keys;
  TDbStatementGuard guard(KeywordStatement(*mOwner, KMetadataKeysForKeywTreeQuery, keywordId));
  while (guard->Step()) {
    guard->CheckColumnCount(1);
    std::int64_t key = 0;
    keys.push_back(static_cast<std::uint32_t>(guard->GetInt64(0, key)));
  }
  return keys;
}

void TFileDbMetadata::SetPendingExportFlagByKeyword(std::uint32_t keywordId) {
  RunOnKeyword(*mOwner, KSetPendingExportFlagByKeywordStmt, keywordId);
}

void TFileDbMetadata::RemoveUserKeywFileMappings(std::uint32_t keywordId) {
  RunOnKeyword(*mOwner, KRemoveUserKeywFileMappingsStmt, keywordId);
}

void TFileDbMetadata::RemoveUserKeywMetadataMappings(std::uint32_t keywordId) {
  RunOnKeyword(*mOwner, KRemoveUserKeywMetadataMappingsStmt, keywordId);
}

// Builds one update for the chosen key. TAllPreviousValues deletes every value under the key,
// while a set removes only the keywords it lists; then each keyword given is added, and empty
// strings are skipped on both sides. For example, previous {a, b} and keywords {b, c} remove a and
// b and add b and c.
void TFileDbMetadata::SetKeywords(std::uint32_t fileId, const std::set<TString>& keywords,
                                  const TPreviousKeywords& previous, bool markPendingExport,
                                  bool factoryKeywords) {
  const std::uint32_t key = factoryKeywords ? kFactoryKeywordKey : kUserKeywordKey;
  // Built whole before anything is written: a valueless variant throws here.
  quorvan::vesk_library::MetadataUpdate update;
  if (std::holds_alternative<TAllPreviousValues>(previous)) {
    update.deleteAllFor(key);
  } else {
    for (const TString& keyword : std::get<std::set<TString>>(previous))
      if (keyword.GetLength() > 0)
        update.remove<std::string>(key, keyword.ToUtf8String());
  }
  for (const TString& keyword : keywords)
    if (keyword.GetLength() > 0)
      update.add<std::string>(key, keyword.ToUtf8String());

  TWriteTransaction transaction(*mOwner);
  // Factory keywords never set the pending export flag, even when markPendingExport is true; the
  // flag and the metadata are written in one transaction.
  if (markPendingExport && !factoryKeywords)
    RunOnFile(*mOwner, KSetPendingExportFlagStmt, fileId);
  mOwner->SetMetadataValues(fileId, update);
  transaction.Commit();
}

// All four steps run inside one write transaction, which is committed after the ancestor cleanup.
void TFileDbMetadata::RemoveAllKeywords() {
  TWriteTransaction transaction(*mOwner);
  Registered(*mOwner, KRemoveAllKeywordMappingsStmt)->Exec();
  Registered(*mOwner, KRemoveAllKeywordMetadataStmt)->Exec();
  // An empty path names no file: the user keyword table is emptied too.
  mOwner->CleanupKeywords(quorvan::filesystem::path());
  mOwner->CleanupAncestors();
  transaction.Commit();
}

void TFileDbMetadata::ResetAllColors() {
  RunInTransaction(*mOwner, KResetAllColorsStmt);
}

void TFileDbMetadata::ResetScannerVersionForAllPlugins() {
  RunInTransaction(*mOwner, KResetScannerVersionForAllPluginsStmt);
}
