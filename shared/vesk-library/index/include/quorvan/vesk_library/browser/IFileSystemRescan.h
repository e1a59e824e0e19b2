//===- quorvan/vesk_library/browser/IFileSystemRescan.h --------*- C++ -*-===//
//
// IFileSystemRescan: what the scanner compares with the disk, and the
// garbage collector's steps (remove inherited content, mark, then sweep
// until SweepUnusedFiles answers false). Without a usable database every
// operation does nothing and answers its empty value.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMRESCAN_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMRESCAN_H

#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <vector>

// Defined in TFileDatabase.h and components/TFileDbCleanup.h; declared only,
// so that the browser's interfaces do not pull in the whole database.
struct TRescanFileData;
struct TDbStatisticCounts;

class IFileSystemRescan {
public:
  // Ids below 1 answer empty.
  virtual std::vector<TRescanFileData> GetFilesInFolderForRescan(std::int32_t folderId) = 0;
  // An empty record (empty name, zeros) when the path has no row.
  virtual TRescanFileData GetFileDataForRescanning(const quorvan::filesystem::path& path) = 0;
  virtual std::vector<std::int32_t> GetFilesWithBrokenPatchRef() = 0;
  // One transaction each.
  virtual void DeleteFileTrees(const std::vector<std::uint32_t>& fileIds) = 0;
  virtual void RefreshIndexData(const std::vector<std::int32_t>& fileIds) = 0;
  virtual std::vector<std::int32_t> GetDescendantXmpFiles(std::int32_t rootId) = 0;
  // Garbage collection.
  virtual void RemoveInheritedBuiltinContent() = 0;
  virtual void MarkUnusedFiles() = 0;
  // Deletes one batch of marked leaves; false once a batch deleted nothing
  // (the statistics are refreshed then).
  virtual bool SweepUnusedFiles() = 0;
  virtual TDbStatisticCounts LoadStatisticCounts() = 0;
  // Joins the caller's transaction.
  virtual void CleanupSearchAggregation() = 0;
  // 0 for a missing row.
  virtual std::uint32_t GetPlaceIdOf(std::uint32_t fileId) = 0;
  // The file or a descendant is outdated.
  virtual bool HasOutdatedFiles(std::uint32_t fileId) = 0;

protected:
  ~IFileSystemRescan() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMRESCAN_H
