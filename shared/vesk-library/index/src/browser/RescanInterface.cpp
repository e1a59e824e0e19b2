//===- browser/RescanInterface.cpp - Rescan support and garbage collection ===//
//
// IFileSystemRescan: guarded forwards to the rescan queries and the garbage
// collector, and the sweep's batch loop step.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "Kestos/errors/TException.h"

namespace fs = quorvan::filesystem;

namespace {
// Marked leaves deleted per sweep call.
constexpr std::uint32_t kSweepBatchSize = 1000;
} // namespace

// A folder id below 1 skips GetDatabase entirely and yields an empty list. For 1 and above, the
// cast to unsigned keeps the value; for example, 7 stays 7.
std::vector<TRescanFileData> LFileSystem::GetFilesInFolderForRescan(std::int32_t folderId) {
  TFileDatabase* database = folderId >= 1 ? GetDatabase() : nullptr;
  return database ? database->GetFilesInFolderForRescan(static_cast<std::uint32_t>(folderId))
                  : std::vector<TRescanFileData>();
}

// Resolves the path to an id first. An id below 1 gives a default TRescanFileData without asking
// the database.
TRescanFileData LFileSystem::GetFileDataForRescanning(const fs::path& path) {
  const std::uint32_t fileId = GetFileIdForPath(path);
  TFileDatabase* database = fileId >= 1 ? GetDatabase() : nullptr;
  return database ? database->GetFileDataForRescanning(fileId) : TRescanFileData();
}

std::vector<std::int32_t> LFileSystem::GetFilesWithBrokenPatchRef() {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetFilesWithBrokenPatchRef() : std::vector<std::int32_t>();
}

// The file ids go as one list to DeleteFileTrees; with no database none is removed.
void LFileSystem::DeleteFileTrees(const std::vector<std::uint32_t>& fileIds) {
  if (TFileDatabase* database = GetDatabase())
    database->DeleteFileTrees(fileIds);
}

void LFileSystem::RefreshIndexData(const std::vector<std::int32_t>& fileIds) {
  if (TFileDatabase* database = GetDatabase())
    database->RefreshIndexData(fileIds);
}

std::vector<std::int32_t> LFileSystem::GetDescendantXmpFiles(std::int32_t rootId) {
  TFileDatabase* database = rootId >= 1 ? GetDatabase() : nullptr;
  return database ? database->GetDescendantXmpFiles(static_cast<std::uint32_t>(rootId))
                  : std::vector<std::int32_t>();
}

void LFileSystem::RemoveInheritedBuiltinContent() {
  if (TFileDatabase* database = GetDatabase())
    database->GetFileDbCleanup().RemoveInheritedBuiltinContent();
}

void LFileSystem::MarkUnusedFiles() {
  if (TFileDatabase* database = GetDatabase())
    database->GetFileDbCleanup().MarkUnusedFiles();
}

// Each call deletes at most kSweepBatchSize marked rows and returns true while a batch removed
// something. For 2500 marked rows, the calls delete 1000, 1000 and 500 and return true; the fourth
// deletes none, runs Analyze and returns false. No database also returns false, which ends a
// caller's loop.
bool LFileSystem::SweepUnusedFiles() {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return false;
  if (database->GetFileDbCleanup().DeleteSomeUnusedFiles(kSweepBatchSize) > 0)
    return true;
  // The sweep is over and the tables have shrunk: refresh the planner's
  // statistics once.
  database->GetOptimizerStats().Analyze();
  return false;
}

// A default TDbStatisticCounts stands in when there is no database, so its values cannot tell an
// empty library from a missing database.
TDbStatisticCounts LFileSystem::LoadStatisticCounts() {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetFileDbCleanup().LoadStatisticCounts() : TDbStatisticCounts();
}

void LFileSystem::CleanupSearchAggregation() {
  if (TFileDatabase* database = GetDatabase())
    database->CleanupSearchAggregation();
}

std::uint32_t LFileSystem::GetPlaceIdOf(std::uint32_t fileId) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return 0;
  // Only the missing row means "no place"; a failing database throws.
  return database->FindPlaceId(fileId).value_or(0);
}

// The && short-circuits to false without a database, the same answer as a row with nothing
// outdated.
bool LFileSystem::HasOutdatedFiles(std::uint32_t fileId) {
  TFileDatabase* database = GetDatabase();
  return database && database->HasOutdatedFiles(fileId);
}
