//===- quorvan/vesk_library/browser/IFileSystemImportExport.h -*- C++ -*-===//
//
// IFileSystemImportExport: colours and keywords travelling between the
// library and the export files beside the items (pending-export flag 32,
// pending re-import flag 64). Its writes come from the files on disk, so
// they never mark a row for export. Without a usable database every
// operation does nothing and answers its empty value.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMIMPORTEXPORT_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMIMPORTEXPORT_H

#include "Kestos/text/TString.h"
#include "quorvan/vesk_library/TFileData.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// File ids are signed here (ILibrary's are not), which also keeps SetAllColors
// apart from ILibrary::SetAllColors in a class that implements both.
class IFileSystemImportExport {
public:
  virtual std::optional<TExportData> GetFileExportData(std::int32_t fileId) = 0;
  // Ids below 1 do nothing.
  virtual void SetAllColors(std::int32_t fileId, std::uint32_t colors) = 0;
  // The kind's keywords (factory or user) become exactly \p keywords; ids
  // below 1 do nothing.
  virtual void SetKeywords(std::int32_t fileId, const std::set<TString>& keywords,
                           bool factoryKeywords) = 0;
  // One transaction each.
  virtual void ResetPendingExportFlag(const std::vector<std::int32_t>& fileIds) = 0;
  virtual void ResetPendingReimportFlag(const std::vector<std::int32_t>& fileIds) = 0;
  virtual std::vector<TExportData> GetExportDataForFolder(std::int32_t folderId) = 0;
  virtual std::vector<TExportData> GetExportDataForPlace(std::int32_t placeId) = 0;
  virtual std::vector<std::int32_t> GetNonFolderChildrenWithColors(std::int32_t parentId) = 0;
  virtual std::vector<std::int32_t> GetDescendantFilesWithColors(std::int32_t placeId) = 0;
  virtual std::vector<std::int32_t> GetNonFolderChildrenWithUserKeywords(std::int32_t parentId) = 0;
  virtual std::vector<std::int32_t> GetUserKeywordAssignedItemsForPlace(std::int32_t placeId) = 0;
  // Rows with the pending-export flag.
  virtual std::vector<TExportData> GetAllNonExportedItems() = 0;
  // Rows with the pending re-import flag.
  virtual std::vector<std::int32_t> GetAllFoldersNeedingReimport() = 0;

protected:
  ~IFileSystemImportExport() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMIMPORTEXPORT_H
