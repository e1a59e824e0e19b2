// Paths to and from the texts of the older classes: a TString becomes a path
// unit for unit, a path splits into element texts and back, and a path is
// shown escaped in an error or a log line.
//
// Thread-safety: pure functions.
#pragma once

#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"

#include <vector>

namespace quorvan::filesystem {

/// The path of the string's units. A NUL unit ends the text; the units after
/// it stay as NULs, so the length is kept.
path SToPath(const TString& text);

/// One text per element from \p begin to \p end, each cut at its first NUL.
std::vector<TString> SPathToComponents(path::iterator begin, path::iterator end);

/// The inverse of splitting an absolute path: the first element must be a
/// drive root of three units ("C:\" or "C:/"), which becomes "C:/", or a lone
/// root directory ("/" or "\"), which becomes "/"; the others are appended in
/// order. Anything else gives the empty path.
path SPathFromComponents(const std::vector<TString>& components);

/// The text that names \p p in an error or a log line: escape_path (see
/// DiskNames.h), so that a name holding a line break or a bidirectional
/// control neither breaks the text nor shows as another name.
TString SEscapedPathText(const path& p);

} // namespace quorvan::filesystem
