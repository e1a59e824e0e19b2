//===- quorvan/vesk_library/FileUpdateScope.h - Rows after disk moves -*- C++ -*-===//
//
// TFileUpdateScope: made on the stack right before a move, copy or removal
// on disk (it finds the source's row by its path, so it must come first) and
// finished right after, so that the library rows follow the items. While a
// browser file system is attached and alive, finishing tells its observers.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FILEUPDATESCOPE_H
#define QUORVAN_VESK_LIBRARY_FILEUPDATESCOPE_H

#include "Kestos/object/TWeakPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/browser/TFileSystem.h"

#include <cstdint>

class TFileDatabase;

class TFileUpdateScope {
public:
  // An empty source has no row.
  TFileUpdateScope(TFileDatabase& database, const quorvan::filesystem::path& source);
  TFileUpdateScope(const TFileUpdateScope&) = delete;
  TFileUpdateScope& operator=(const TFileUpdateScope&) = delete;

  // Held weakly; null detaches. Without one nothing is notified.
  void SetFileSystem(TFileSystem* fileSystem) { mFileSystem = fileSystem; }
  std::int32_t GetSourceId() const { return mSourceId; }

  // Moves the source's rows to the destination, or adds the destination
  // when the source had none; the destination's id, below 1 for none.
  std::int32_t FinishMove(const quorvan::filesystem::path& destination);
  // As FinishMove, but copies the source's row (its subtree as well when
  // \p copyContents) to the destination.
  std::int32_t FinishCopy(const quorvan::filesystem::path& destination, bool copyContents);
  // Removes the source's rows after a deletion on disk.
  void FinishRemove();

private:
  std::uint32_t AddDestination(const quorvan::filesystem::path& destination);
  std::int32_t Notify(std::uint32_t id, const quorvan::filesystem::path& destination);

  TFileDatabase* mDatabase;
  TWeakPtr<TFileSystem> mFileSystem;
  std::int32_t mSourceId = 0;
  TString mPath;
  std::uint8_t mEventKind = 0;
  std::uint8_t mForced = 0;
};

#endif // QUORVAN_VESK_LIBRARY_FILEUPDATESCOPE_H
