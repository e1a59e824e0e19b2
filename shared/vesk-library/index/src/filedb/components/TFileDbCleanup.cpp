/*
 * Collects garbage in the file database: MarkUnusedFiles marks files as unused but resets the mark
 * under the core-content root folders, DeleteSomeUnusedFiles deletes unused files with maxNumber
 * bound and then clears orphaned metadata and ancestor pairs, and RemoveInheritedBuiltinContent
 * removes each root folder its query returns. Both the marking and that removal first clear
 * kInheritedBuiltinContentKey metadata from the core library and core resource folders through
 * UnmarkCoreContent, inside the write transaction each of them opens. LoadStatisticCounts reads
 * ten counters from one row. Every statement except the one in MarkInheritedBuiltinContent is
 * registered by RegisterStatements and must be registered before use.
 */
#include "quorvan/vesk_library/components/TFileDbCleanup.h"

#include "filedb/RegisteredStatements.h"

#include "Kestos/diagnostics/UsageData.h"
#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/time/TMilliSecondsStamp.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/BuiltinDevices.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <rapidjson/document.h>

#include <vector>

using filedb::Registered;
using filedb::TUnregisteredStatement;
using filedb::TWriteTransaction;

namespace {

constexpr std::uint32_t kInheritedBuiltinContentKey = SFourCharCode("FoIC");

// Reads the first column of each row as a 64-bit id and narrows it to 32 bits, keeping row order.
std::vector<std::uint32_t> CollectIds(TDbStatement& query) {
  std::vector<std::uint32_t> ids;
  std::int64_t id = 0;
  while (query.Step()) {
    query.CheckColumnCount(1);
    ids.push_back(static_cast<std::uint32_t>(query.GetInt64(0, id)));
  }
  return ids;
}

void SendMarkEvent(std::uint32_t elapsedMs) {
  rapidjson::Document event(rapidjson::kObjectType);
  event.AddMember("sweep-unused-files", "mark", event.GetAllocator());
  event.AddMember("time", elapsedMs, event.GetAllocator());
  SSendUsageDataEvent("gc-db", event);
}

} // namespace

TFileDbCleanup::TFileDbCleanup(TFileDatabase& owner) : mOwner(&owner) {}

void TFileDbCleanup::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  for (const TNamedStatement& statement :
       {TNamedStatement{"KAllInheritedBuiltinContentFoldersQuery",
                        KAllInheritedBuiltinContentFoldersQuery},
        TNamedStatement{"KDeleteOrphanedAncestorPairsStmt", KDeleteOrphanedAncestorPairsStmt},
        TNamedStatement{"KDeleteOrphanedMetadataStmt", KDeleteOrphanedMetadataStmt},
        TNamedStatement{"KDeleteSomeUnusedFilesStmt", KDeleteSomeUnusedFilesStmt},
        TNamedStatement{"KFindCoreContentRootFolderIdsQuery", KFindCoreContentRootFolderIdsQuery},
        TNamedStatement{"KLoadVariousStatisticCountsQuery", KLoadVariousStatisticCountsQuery},
        TNamedStatement{"KMarkUnusedFilesStmt", KMarkUnusedFilesStmt},
        TNamedStatement{"KResetUnusedFilesMarkForFolderStmt", KResetUnusedFilesMarkForFolderStmt},
        TNamedStatement{"KResetUnusedFilesMarkStmt", KResetUnusedFilesMarkStmt}})
    registry.Register(statement);
}

// Changes() is read right after the delete, inside its own block and before the two orphan
// statements run, so the returned count covers the deleted files alone; all three statements share
// one transaction.
std::uint32_t TFileDbCleanup::DeleteSomeUnusedFiles(std::uint32_t maxNumber) {
  TWriteTransaction transaction(*mOwner);
  std::uint32_t deleted = 0;
  {
    TDbStatementGuard guard(Registered(*mOwner, KDeleteSomeUnusedFilesStmt));
    guard->BindInt(":maxnumber", static_cast<std::int32_t>(maxNumber));
    guard->Exec();
    deleted = static_cast<std::uint32_t>(mOwner->GetConnection()->Changes());
  }
  Registered(*mOwner, KDeleteOrphanedMetadataStmt)->Exec();
  Registered(*mOwner, KDeleteOrphanedAncestorPairsStmt)->Exec();
  transaction.Commit();
  return deleted;
}

// The core root ids are read before the marks are reset and set, and each core folder's mark is
// reset only after KMarkUnusedFilesStmt has run, so those folders end up unmarked. All of it is
// one transaction, and the usage event and the log line follow the commit.
void TFileDbCleanup::MarkUnusedFiles() {
  const TMilliSecondsStamp start;
  TWriteTransaction transaction(*mOwner);
  UnmarkCoreContent();
  std::vector<std::uint32_t> coreIds;
  {
    TDbStatementGuard guard(Registered(*mOwner, KFindCoreContentRootFolderIdsQuery));
    guard->BindText(":corelibpackid", SCoreLibraryPackId());
    coreIds = CollectIds(*guard.Get());
  }
  Registered(*mOwner, KResetUnusedFilesMarkStmt)->Exec();
  Registered(*mOwner, KMarkUnusedFilesStmt)->Exec();
  for (const std::uint32_t id : coreIds) {
    const quorvan::filesystem::path folder =
        mOwner->GetFile(static_cast<std::int32_t>(id), true).mPath;
    // A folder that is not on disk any more is left to the sweep.
    if (folder.empty())
      continue;
    quorvan::logging::openUnconditionalInfoLine()
        << "DatabaseGC: Protect core content folder at " << quorvan::filesystem::escape_path(folder)
        << " from being garbage-collected";
    TDbStatementGuard guard(Registered(*mOwner, KResetUnusedFilesMarkForFolderStmt));
    guard->BindInt64(":rootfileid", id);
    guard->Exec();
  }
  transaction.Commit();
  const std::uint32_t elapsedMs = start.ElapsedMilliSeconds();
  SendMarkEvent(elapsedMs);
  quorvan::logging::openUnconditionalInfoLine()
      << "DatabaseGC: Marking unused files. Time: " << elapsedMs;
}

// The ids are collected in full and the query guard released before any RemoveFile call;
// UnmarkCoreContent runs first, in the same transaction.
void TFileDbCleanup::RemoveInheritedBuiltinContent() {
  const TMilliSecondsStamp start;
  TWriteTransaction transaction(*mOwner);
  UnmarkCoreContent();
  std::vector<std::uint32_t> ids;
  {
    TDbStatementGuard guard(Registered(*mOwner, KAllInheritedBuiltinContentFoldersQuery));
    ids = CollectIds(*guard.Get());
  }
  for (const std::uint32_t id : ids) {
    quorvan::logging::openUnconditionalInfoLine() << "DatabaseGC: Remove root folder " << id;
    mOwner->RemoveFile(id);
  }
  transaction.Commit();
  quorvan::logging::openUnconditionalInfoLine()
      << "DatabaseGC: Cleanup of inherited, unusable builtin content: "
      << start.ElapsedMilliSeconds() << "ms";
}

// With no row, every count keeps its default. Otherwise the ten columns fill the fields in the
// listed order, column 0 into mUnmarkedFiles and column 9 into mFileDevices, so the list and the
// query's column order must match.
TDbStatisticCounts TFileDbCleanup::LoadStatisticCounts() {
  TDbStatisticCounts counts;
  TDbStatementGuard guard(Registered(*mOwner, KLoadVariousStatisticCountsQuery));
  if (!guard->Step())
    return counts;
  guard->CheckColumnCount(10);
  std::int64_t value = 0;
  int column = 0;
  for (std::uint32_t* count :
       {&counts.mUnmarkedFiles, &counts.mMarkedFiles, &counts.mAncestors, &counts.mMetadata,
        &counts.mMetadataValues, &counts.mPlaces, &counts.mFeValues, &counts.mKeywords,
        &counts.mDevices, &counts.mFileDevices})
    *count = static_cast<std::uint32_t>(guard->GetInt64(column++, value));
  return counts;
}

// Uses an unregistered statement, so it does not depend on RegisterStatements, and it opens no
// transaction of its own.
void TFileDbCleanup::MarkInheritedBuiltinContent() {
  TUnregisteredStatement statement(*mOwner, KMarkInheritedBuiltinContentStmt);
  statement->BindText(":corelibpackid", SCoreLibraryPackId());
  statement->Exec();
}

// Clears the key on the core pack's folder when the slice registry and a slice for that pack
// exist, then on each core resource folder; any source that is missing is skipped.
void TFileDbCleanup::UnmarkCoreContent() {
  if (TInterfaceRefPtr<ILibrarySliceRegistry> registry =
          LFileSystem::GetInstance()->GetLibrarySliceRegistry()) {
    if (ILibrarySliceRegistry::TSliceRef slice = registry->GetSliceForPack(SCoreLibraryPackId()))
      UpdateFoICMetadata(slice->GetFolder());
  }
  // Before the environment is set up there are no core resource folders.
  const NAppEnv::TAppEnvRef appEnv = NAppEnv::SCurrentAppEnvRef();
  if (!appEnv)
    return;
  for (const quorvan::filesystem::path& folder : appEnv->CoreResourceFolders())
    UpdateFoICMetadata(folder);
}

// An id below 1 is taken as no such file, and nothing is written; otherwise every value under the
// key is deleted for that file.
void TFileDbCleanup::UpdateFoICMetadata(const quorvan::filesystem::path& path) {
  const std::uint32_t id = mOwner->FindFileIdForPath(path);
  if (id < 1)
    return;
  quorvan::vesk_library::MetadataUpdate update;
  update.deleteAllFor(kInheritedBuiltinContentKey);
  mOwner->SetMetadataValues(id, update);
}
