//===- PathConversions.h - Paths to and from texts --------------*- C++ -*-===//
//
// Conversions between the path type and UTF-16 strings and UTF-8 system
// paths. The conversions to and from TString live with TString's users in
// Kestos (Kestos/files/TStringPathConversions.h).
//
// Thread-safety: pure functions.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_PATH_CONVERSIONS_H
#define QUORVAN_FILESYSTEM_PATH_CONVERSIONS_H

#include "quorvan/filesystem/Path.h"

#include <string>

namespace quorvan::filesystem {

/// The path holding exactly \p text.
path SMakePath(std::u16string text);

/// The text with every '\' turned into '/', in UTF-8: the form the system
/// calls take.
std::string SGenericUtf8Path(const path& p);

/// True when the file name has an extension (".ini" is one).
bool SHasExtension(const path& p);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_PATH_CONVERSIONS_H
