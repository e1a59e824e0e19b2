//===- Places.cpp - Library roots, places and virtual folders ------------===//
//
// The places the host declares as library folders, the place id of every
// row, the plug-in place, the unavailable places of one connection, the
// virtual-folder definitions and their reconsideration mark, the search by
// file name below the places and one row's modification date.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "Kestos/errors/TException.h"
#include "Kestos/text/LocalizedText.h"

#include "filedb/RegisteredStatements.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <algorithm>
#include <iterator>

using filedb::Registered;
using filedb::RunOnFile;
using filedb::TWriteTransaction;

namespace {

// The folder kind stored with the plug-in place's library-folder row when GetOrCreatePluginsPlace
// has to create it.
constexpr std::uint32_t kPluginsFolderKind = 10;
// Every file-kind bit but 0x0001, 0x0100, 0x0200 (folders) and 0x8000.
constexpr std::int64_t kReconsiderationFileMask = 0x7CFE;

// Ids in from that are not in without; std::set_difference needs sorted ranges, which std::set
// gives. For example, from {3,5,8} without {5,9} gives {3,8}.
std::set<std::uint32_t> Difference(const std::set<std::uint32_t>& from,
                                   const std::set<std::uint32_t>& without) {
  std::set<std::uint32_t> result;
  std::set_difference(from.begin(), from.end(), without.begin(), without.end(),
                      std::inserter(result, result.end()));
  return result;
}

// The first column of the first row as a count; 0 without a row.
std::int64_t CountOf(TDbStatement& statement) {
  // An empty result reports 0, so the callers' "> 0" test reads false instead of failing.
  if (!statement.Step())
    return 0;
  statement.CheckColumnCount(1);
  std::int64_t count = 0;
  return statement.GetInt64(0, count);
}

} // namespace

// Replaces the whole library-folder table in one write transaction and returns the roots as
// stored. The old ids are read before the delete so that UpdateFilePlaces can compare them with
// the new set. Folders with an id below 1 are skipped. The plug-in place is looked up or created
// after the inserts, and the level update then covers every row, that one included.
std::vector<TLibraryFolder>
TFileDatabase::SetLibraryFolders(const std::vector<TLibraryFolder>& folders) {
  const std::set<std::uint32_t> oldIds = LoadLibraryFolderFileIds();
  TWriteTransaction transaction(*this);
  Registered(*this, KDeleteAllFromLibraryFoldersStmt)->Exec();
  for (const TLibraryFolder& folder : folders) {
    if (folder.mFileId < 1)
      continue;
    // Files the garbage collector had marked unused are back in the
    // library: rescan them.
    MarkUnusedFilesAsOutdated(folder.mFileId);
    // This runs after the outdated marking, so that marking still sees the unused mark that this
    // call clears for the tree.
    ResetUnusedFilesMarkForTree(folder.mFileId);
    InsertLibraryFolder(folder);
  }
  GetOrCreatePluginsPlace();
  Registered(*this, KUpdateLibraryFoldersLevelStmt)->Exec();
  // This needs oldIds as they were before the delete. Rows move only for places that were dropped
  // or added.
  UpdateFilePlaces(oldIds);
  // Commit comes before LoadLibraryRoots. Without it, the transaction rolls back every change when
  // it leaves scope.
  transaction.Commit();
  return LoadLibraryRoots();
}

// Each row gives an id, a kind and a name. Rows with an id below 1 are skipped, so a non-positive
// value is never cast into the unsigned field.
std::vector<TLibraryFolder> TFileDatabase::LoadLibraryRoots() {
  std::vector<TLibraryFolder> roots;
  TDbStatementGuard guard(Registered(*this, KLoadLibraryRootsStmt));
  while (guard->Step()) {
    guard->CheckColumnCount(3);
    std::int64_t value = 0;
    const std::int64_t fileId = guard->GetInt64(0, value);
    if (fileId < 1)
      continue;
    TLibraryFolder folder;
    folder.mFileId = static_cast<std::uint32_t>(fileId);
    folder.mFolderKind = static_cast<std::uint32_t>(guard->GetInt64(1, value));
    guard->GetText(2, folder.mName);
    roots.push_back(std::move(folder));
  }
  return roots;
}

// A set, so duplicate ids collapse and Difference gets the sorted ranges it needs.
std::set<std::uint32_t> TFileDatabase::LoadLibraryFolderFileIds() {
  std::set<std::uint32_t> ids;
  TDbStatementGuard guard(Registered(*this, KSqlLoadLibraryFoldersFileIdStmt));
  while (guard->Step()) {
    guard->CheckColumnCount(1);
    std::int64_t id = 0;
    ids.insert(static_cast<std::uint32_t>(guard->GetInt64(0, id)));
  }
  return ids;
}

void TFileDatabase::InsertLibraryFolder(const TLibraryFolder& folder) {
  TDbStatementGuard guard(Registered(*this, KInsertLibraryFolderStmt));
  guard->BindInt64(":fileid", folder.mFileId)
      .BindInt64(":kind", folder.mFolderKind)
      .BindText(":name", folder.mName);
  guard->Exec();
}

// Returns the stored plug-in place when the query yields a positive id. Otherwise it finds or
// creates a root row from a default plug-in record and inserts it as a library folder named
// "Plugins". An id below 1 from FindOrCreateRoot is returned as it is, with nothing inserted.
std::uint32_t TFileDatabase::GetOrCreatePluginsPlace() {
  {
    // The inner scope ends this guard before the creation path runs other statements.
    TDbStatementGuard guard(Registered(*this, KGetPluginsPlaceIdQuery));
    if (guard->Step()) {
      guard->CheckColumnCount(1);
      std::int64_t id = 0;
      if (guard->GetInt64(0, id) > 0)
        return static_cast<std::uint32_t>(id);
    }
  }
  const std::uint32_t id = FindOrCreateRoot(SFileRecordFromPlugin(TPluginInfo()));
  if (id >= 1)
    InsertLibraryFolder({id, kPluginsFolderKind, TString("Plugins")});
  return id;
}

// For example, with old {4,7} and new {7,9}: rows of place 4 move to the place that holds row 4
// itself, and rows below 9 move from the place row 9 had so far to 9. A dropped place with no
// enclosing place leaves its rows untouched.
void TFileDatabase::UpdateFilePlaces(const std::set<std::uint32_t>& oldPlaceIds) {
  const std::set<std::uint32_t> newPlaceIds = LoadLibraryFolderFileIds();
  for (const std::uint32_t removed : Difference(oldPlaceIds, newPlaceIds)) {
    // The rows go back to the place the dropped place's own row lies in.
    if (const std::optional<std::uint32_t> enclosing = FindPlaceId(removed))
      ReassignPlace(removed, *enclosing);
  }
  for (const std::uint32_t added : Difference(newPlaceIds, oldPlaceIds))
    ReassignPlaceInTree(GetPlaceIdOf(added), added, added);
}

// The list is cleared and refilled in one transaction, so afterwards it holds only the given
// paths. A path with no matching row adds nothing.
void TFileDatabase::StoreUnavailablePlaces(const std::vector<quorvan::filesystem::path>& paths) {
  TWriteTransaction transaction(*this);
  Registered(*this, KDeleteAllFromUnavailPlaceStmt)->Exec();
  for (const quorvan::filesystem::path& path : paths)
    StoreUnavailablePlace(path);
  transaction.Commit();
}

// For a file, the id found for the record is taken as the parent, and the file is then looked up
// in it by its file name. A folder's record resolves directly.
void TFileDatabase::StoreUnavailablePlace(const quorvan::filesystem::path& path) {
  const TFileRecord record = SFileRecordFromPath(path);
  std::uint32_t id = FindFileIdByRecord(record);
  if (id >= 1 && !record.mIsFolder)
    id = FindChildFile(id, record.mFileName);
  quorvan::logging::openLineAt(quorvan::logging::Level::debug, "database")
      << "DbGarbageCollect: Store unvailable place for path "
      << quorvan::filesystem::escape_path(path) << " -> " << id;
  // An id below 1 means the path has no row. It is logged and then skipped.
  if (id >= 1)
    RunOnFile(*this, KInsertUnavailPlaceStmt, id);
}

bool TFileDatabase::IsBelowLibraryRoots(std::uint32_t fileId) {
  TDbStatementGuard guard(Registered(*this, KSqlFileBelowLibraryRoots));
  guard->BindInt64(":fileid", fileId);
  return CountOf(*guard.Get()) > 0;
}

// A path with no row counts as not below a read-only root.
bool TFileDatabase::IsBelowReadOnlyLibraryRoot(const quorvan::filesystem::path& path) {
  const std::uint32_t id = FindFileIdForPath(path);
  if (id < 1)
    return false;
  TDbStatementGuard guard(Registered(*this, KSqlFileBelowReadOnlyLibraryRootsQuery));
  guard->BindInt64(":fileid", id);
  return CountOf(*guard.Get()) > 0;
}

// Non-positive ids from the query are dropped. The rest are narrowed to int32.
std::vector<std::int32_t> TFileDatabase::GetPlaceAncestors(std::uint32_t fileId) {
  std::vector<std::int32_t> places;
  TDbStatementGuard guard(Registered(*this, KGetPlaceAncestorsStmt));
  guard->BindInt64(":fileid", fileId);
  while (guard->Step()) {
    guard->CheckColumnCount(1);
    std::int64_t id = 0;
    if (guard->GetInt64(0, id) > 0)
      places.push_back(static_cast<std::int32_t>(id));
  }
  return places;
}

// Both the definition table and the pattern table are emptied, so no pattern outlives its folder.
// A throwing insert leaves the transaction uncommitted, and it rolls back.
void TFileDatabase::ReplaceVirtualFolders(
    const std::vector<TVirtualFolderDefinition>& definitions) {
  TWriteTransaction transaction(*this);
  Registered(*this, KSqlDeleteAllVFoldersStmt)->Exec();
  Registered(*this, KSqlDeleteAllVFolderPatternsStmt)->Exec();
  for (const TVirtualFolderDefinition& definition : definitions)
    InsertVirtualFolder(definition);
  transaction.Commit();
}

// A positive rootId limits the mark to that tree; zero or a negative value marks the whole
// library. Both statements bind kReconsiderationFileMask to choose the file kinds.
void TFileDatabase::MarkFilesForVirtualFolderReconsideration(std::int32_t rootId) {
  if (rootId > 0) {
    TDbStatementGuard guard(Registered(*this, KMarkFilesForVirtualFolderReconsiderationInTreeStmt));
    guard->BindInt64(":filemask", kReconsiderationFileMask).BindInt64(":rootid", rootId);
    guard->Exec();
    return;
  }
  TDbStatementGuard guard(Registered(*this, KMarkFilesForVirtualFolderReconsiderationStmt));
  guard->BindInt64(":filemask", kReconsiderationFileMask);
  guard->Exec();
}

void TFileDatabase::ResetVirtualFolderReconsideration(std::uint32_t fileId) {
  RunOnFile(*this, KResetVirtualFolderReconsiderationFlagStmt, fileId);
}

std::vector<quorvan::filesystem::path> TFileDatabase::FindFilesByFileName(const TString& pattern,
                                                                          std::int32_t ancestorId) {
  // An ancestorId below 1 searches the whole library. Otherwise only files below that folder are
  // searched, and the id is bound only in that case.
  const bool wholeLibrary = ancestorId < 1;
  TDbStatementGuard guard(Registered(*this, wholeLibrary ? KFindFilesByFileNameQuery
                                                         : KFindFilesByFileNameInFolderQuery));
  if (!wholeLibrary)
    guard->BindInt64(":ancestorid", ancestorId);
  guard->BindText(":name", pattern);
  std::vector<quorvan::filesystem::path> paths;
  while (guard->Step()) {
    TFileRecord record;
    ReadFileRecordFromRow(*guard.Get(), record);
    // Rows of files gone from disk stay until the next scan; leave them out.
    TFilePathInfo info = SFilePathInfoFromRecord(record, true);
    if (!info.mPath.empty())
      paths.push_back(std::move(info.mPath));
  }
  return paths;
}

void TFileDatabase::SetModDate(std::int32_t fileId, std::uint32_t modDate) {
  // Ids below 1 are ignored without any error.
  if (fileId < 1)
    return;
  TDbStatementGuard guard(Registered(*this, KSetModDateStmt));
  guard->BindInt64(":fileid", fileId).BindInt64(":moddate", modDate);
  guard->Exec();
}
