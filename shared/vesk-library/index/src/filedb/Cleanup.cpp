//===- Cleanup.cpp - Ancestor and keyword clean-up --------------------------===//
//
// The timed clean-ups of dangling ancestor pairs and unused keywords, the
// user-keyword table, the garbage and outdated marks of a tree and the test
// for files scanned by an older metadata reader.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "filedb/RegisteredStatements.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/time/TMilliSecondsStamp.h"
#include "quorvan/database/Database.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/KeywordPaths.h"
#include "quorvan/vesk_library/MetadataReaders.h"

#include <memory>

using filedb::Registered;
using filedb::RunOnFile;
using filedb::TWriteTransaction;
using quorvan::logging::Level;

namespace {

// A clean-up on its own logs its failure and goes on. Inside a caller's
// transaction the failure has doomed that transaction, so it goes on to the
// caller instead.
bool InCallersTransaction(const TFileDatabase& database) {
  const std::shared_ptr<quorvan::database::Database> handle = database.GetDatabase();
  return handle && handle->inTransaction();
}

} // namespace

void TFileDatabase::CleanupAncestors() {
  if (!IsOpen())
    return;
  const bool nested = InCallersTransaction(*this);
  try {
    TWriteTransaction transaction(*this);
    const TMilliSecondsStamp start;
    Registered(*this, KDeleteUnreferencedAncestorEntriesStmt)->Exec();
    transaction.Commit();
    quorvan::logging::openUnconditionalInfoLine()
        << "Database: Cleanup ancestors: " << start.ElapsedMilliSeconds() << " ms";
  } catch (const TException& exception) {
    quorvan::logging::openDefaultLine(Level::error)
        << "Database: Cleanup of ancestors failed: " << exception.GetMessageUtf8();
    if (nested)
      throw;
  }
}

bool TFileDatabase::CleanupKeywords(const quorvan::filesystem::path& userKeywordsFile) {
  if (!IsOpen())
    return false;
  const TMilliSecondsStamp start;
  const std::vector<TString> userKeywords = SLoadUserKeywordsFile(userKeywordsFile);
  const bool nested = InCallersTransaction(*this);
  try {
    TWriteTransaction transaction(*this);
    const bool created = SetUserKeywords(userKeywords);
    Registered(*this, KDeleteDanglingKeywords)->Exec();
    Registered(*this, KDeleteUnreferencedKeywordsStmt)->Exec();
    transaction.Commit();
    quorvan::logging::openUnconditionalInfoLine()
        << "Database: Cleanup keywords: " << start.ElapsedMilliSeconds() << " ms";
    return created;
  } catch (const TException& exception) {
    quorvan::logging::openDefaultLine(Level::error)
        << "Database: Cleanup of unused keywords failed: " << exception.GetMessageUtf8();
    if (nested)
      throw;
  }
  // The rollback took any rows made for user keywords with it.
  return false;
}

bool TFileDatabase::SetUserKeywords(const std::vector<TString>& keywordPaths) {
  TWriteTransaction transaction(*this);
  Registered(*this, KDropAllUserKeywordsStmt)->Exec();
  bool created = false;
  for (const TString& keywordPath : keywordPaths) {
    std::uint32_t id = FindFileIdForKeywordPath(keywordPath);
    if (id == 0) {
      id = GetOrCreateKeyword(keywordPath);
      // No row could be made for it (not a keyword path).
      if (id == 0)
        continue;
      created = true;
    }
    RunOnFile(*this, KInsertUserKeywordsStmt, id);
  }
  transaction.Commit();
  return created;
}

void TFileDatabase::ResetUnusedFilesMarkForTree(std::uint32_t fileId) {
  RunOnFile(*this, KResetUnusedFilesMarkForTreeStmt, fileId);
}

void TFileDatabase::MarkUnusedFilesAsOutdated(std::uint32_t fileId) {
  RunOnFile(*this, KMarkUnusedFilesAsOutdatedStmt, fileId);
}

bool TFileDatabase::HasOutdatedScannerVersions() {
  TDbStatementGuard guard(Registered(*this, KSqlFileTypeScannerVersionsQuery));
  IMetadataReaderRegistry& readers = IMetadataReaderRegistry::Instance();
  while (guard->Step()) {
    guard->CheckColumnCount(2);
    std::int64_t fileType = 0;
    std::int64_t scannerVersion = 0;
    guard->GetInt64(0, fileType);
    guard->GetInt64(1, scannerVersion);
    const std::uint32_t typeNumber =
        AFileTypes::FileTypeFromTypeId(static_cast<std::uint32_t>(fileType));
    const std::uint32_t readerVersion =
        readers.ReaderVersion(static_cast<std::int32_t>(typeNumber));
    // A type without a reader cannot be rescanned any better.
    if (readerVersion == 0)
      continue;
    if (static_cast<std::int64_t>(readerVersion) != scannerVersion)
      return true;
  }
  return false;
}
