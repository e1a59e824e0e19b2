//===- quorvan/vesk_library/browser/IFileSystemPlugins.h -------*- C++ -*-===//
//
// IFileSystemPlugins: the browser's interface for the plug-in scan tables.
// The browser hands it out through TFileSystem; its operations come with
// the parts of the library they reach.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMPLUGINS_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMPLUGINS_H

class IFileSystemPlugins {
protected:
  ~IFileSystemPlugins() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMPLUGINS_H
