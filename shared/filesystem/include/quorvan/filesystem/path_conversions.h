//===- path_conversions.h - Paths to and from texts -------------*- C++ -*-===//
//
// Conversions between the path type and the texts of the older classes
// (TString), UTF-16 strings and UTF-8 system paths, and the splitting of a
// path into element texts and back.
//
// Thread-safety: pure functions.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_PATH_CONVERSIONS_H
#define QUORVAN_FILESYSTEM_PATH_CONVERSIONS_H

#include "quorvan/filesystem/path.h"

#include "Kestos/TString.h"

#include <string>
#include <vector>

namespace quorvan::filesystem {

/// The path holding exactly \p text.
path SMakePath(std::u16string text);

/// The path of the string's units. A NUL unit ends the text; the units after
/// it stay as NULs, so the length is kept.
path SToPath(const TString &text);

/// The text with every '\' turned into '/', in UTF-8: the form the system
/// calls take.
std::string SGenericUtf8Path(const path &p);

/// True when the file name has an extension (".ini" is one).
bool SHasExtension(const path &p);

/// One text per element from \p begin to \p end, each cut at its first NUL.
std::vector<TString> SPathToComponents(path::iterator begin,
                                       path::iterator end);

/// The inverse of splitting a drive path: the first element must be a drive
/// root of three units ("C:\" or "C:/"), which becomes "C:/"; the others are
/// appended in order. Anything else gives the empty path.
path SPathFromComponents(const std::vector<TString> &components);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_PATH_CONVERSIONS_H
