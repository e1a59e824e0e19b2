//===- FilesystemTexts.h - User-visible texts of NFileSystem ----*- C++ -*-===//
//
// The registered texts that the NFileSystem functions raise their
// exceptions with, keyed "NFileSystem::<id>". Their wording comes from the
// text tables; each carries an English default for a program without them.
// sErrorCantCopyFile and sErrorCantMoveFile take the item as $1 and the
// reason as $2; sErrorCantMoveDirectory the source and the destination.
//
// Thread-safety: built during static initialisation, read-only afterwards.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_FILESYSTEM_TEXTS_H
#define QUORVAN_FILESYSTEM_FILESYSTEM_TEXTS_H

#include "Kestos/text/LocalizedText.h"

namespace NFileSystem {

extern const TLocalizedText sErrorCantCreateDirectory;
extern const TLocalizedText sErrorCantRenameDirectory;
extern const TLocalizedText sErrorCantMoveDirectory;
extern const TLocalizedText sErrorDirectoryNotFound;
extern const TLocalizedText sErrorCantDeleteFile;
extern const TLocalizedText sErrorFileNotFound;
extern const TLocalizedText sErrorCantReadFolderFlags;
extern const TLocalizedText sErrorDiskFull;
extern const TLocalizedText sErrorCantCopyFile;
extern const TLocalizedText sErrorCantMoveFile;
extern const TLocalizedText sErrorCantRemoveReadOnlyAtrribute;
extern const TLocalizedText sErrorPossiblePermissonProblem;

} // namespace NFileSystem

#endif // QUORVAN_FILESYSTEM_FILESYSTEM_TEXTS_H
