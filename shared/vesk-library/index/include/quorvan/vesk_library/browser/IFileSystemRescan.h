//===- quorvan/vesk_library/browser/IFileSystemRescan.h --------*- C++ -*-===//
//
// IFileSystemRescan: the browser's interface for rescan support and garbage collection.
// The browser hands it out through TFileSystem; its operations come with
// the parts of the library they reach.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMRESCAN_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMRESCAN_H

class IFileSystemRescan {
protected:
  ~IFileSystemRescan() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMRESCAN_H
