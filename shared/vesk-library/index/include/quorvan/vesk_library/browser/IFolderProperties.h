//===- quorvan/vesk_library/browser/IFolderProperties.h --------*- C++ -*-===//
//
// IFolderProperties: the browser's interface for the folder-info files of library folders.
// The browser hands it out through TFileSystem; its operations come with
// the parts of the library they reach.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFOLDERPROPERTIES_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFOLDERPROPERTIES_H

class IFolderProperties {
protected:
  ~IFolderProperties() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFOLDERPROPERTIES_H
