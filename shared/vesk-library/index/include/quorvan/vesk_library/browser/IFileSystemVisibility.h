//===- quorvan/vesk_library/browser/IFileSystemVisibility.h ----*- C++ -*-===//
//
// IFileSystemVisibility: the browser's interface for the visibility bits of library rows.
// The browser hands it out through TFileSystem; its operations come with
// the parts of the library they reach.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMVISIBILITY_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMVISIBILITY_H

class IFileSystemVisibility {
protected:
  ~IFileSystemVisibility() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMVISIBILITY_H
