//===- quorvan/vesk_library/browser/TFileEvent.h - A file's state -*- C++ -*-===//
//
// TFileEvent: what observers are told of a path that changed, taken before
// the change: its row, whether it is a folder and whether it lies below a
// library root (then paused observers hear of it too).
//
// Thread-safety: a plain value.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_TFILEEVENT_H
#define QUORVAN_VESK_LIBRARY_BROWSER_TFILEEVENT_H

#include "Kestos/text/TString.h"

#include <cstdint>

struct TFileEvent {
  std::uint32_t mFileId = 0;
  TString mPath;
  bool mIsFolder = false;
  bool mBelowLibraryRoots = false;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_TFILEEVENT_H
