//===- quorvan/vesk_library/browser/IFolderProperties.h --------*- C++ -*-===//
//
// IFolderProperties: the browser's interface for the folder-info files of
// library folders: the folder information, with the library database as
// its cache, and the folder metadata that a scan stores for a folder.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFOLDERPROPERTIES_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFOLDERPROPERTIES_H

#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/Metadata.h"

class IFolderProperties {
public:
  // The stored information while the properties file is unchanged, else
  // the file's; the empty record on any failure.
  virtual TProjectFolderInfo GetFolderInfo(const quorvan::filesystem::path& folder) = 0;
  // False without a folder-info reader or when reading fails.
  virtual bool ReadFolderInfo(const quorvan::filesystem::path& folder,
                              TProjectFolderInfo& info) = 0;
  // Rescans the folder's own row through the folder reader; never throws
  // TException.
  virtual void RefreshFolderMetadata(const quorvan::filesystem::path& folder) = 0;
  // The folder keys of \p info and the code of the folder's type.
  virtual quorvan::vesk_library::MetadataUpdate
  MakeFolderMetadataUpdate(const quorvan::filesystem::path& folder,
                           const TProjectFolderInfo& info) = 0;

protected:
  ~IFolderProperties() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFOLDERPROPERTIES_H
