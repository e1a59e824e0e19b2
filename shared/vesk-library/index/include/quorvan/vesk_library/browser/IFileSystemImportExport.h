//===- quorvan/vesk_library/browser/IFileSystemImportExport.h -*- C++ -*-===//
//
// IFileSystemImportExport: the browser's interface for export and re-import of colours and
// keywords. The browser hands it out through TFileSystem; its operations come with the parts of the
// library they reach.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMIMPORTEXPORT_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMIMPORTEXPORT_H

class IFileSystemImportExport {
protected:
  ~IFileSystemImportExport() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMIMPORTEXPORT_H
