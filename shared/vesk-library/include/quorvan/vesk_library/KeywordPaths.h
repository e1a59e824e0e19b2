//===- quorvan/vesk_library/KeywordPaths.h - Keyword paths ------*- C++ -*-===//
//
// Keywords form a tree; a keyword path is the names from the top down joined
// by "|". This unit holds the validity rule and the operations on keyword
// paths (split, join, ancestry, renaming, rebasing), the constants of the
// keyword module, the loading of the user keywords file and the edits of the
// user keyword list. Bad input never throws: the operations answer false or
// the empty text.
//
// Thread-safety: pure functions. The constants are built during static
// initialisation and only read afterwards; copy them on the thread that uses
// the copy (TString counts are not atomic).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_KEYWORDPATHS_H
#define QUORVAN_VESK_LIBRARY_KEYWORDPATHS_H

#include "Kestos/text/TString.h"

#include "quorvan/filesystem/Path.h"

#include <algorithm>
#include <functional>
#include <vector>

extern const TString kKeywordSeparator;            // "|"
extern const TString kKeywordDisplaySeparatorChar; // U+203A
extern const TString kKeywordDisplaySeparator;     // " " U+203A " "
extern const TString kKeywordQueryPrefix;          // "keyword:"
extern const TString kIntrinsicQueryPrefix;        // "intrinsic:"

/// Not empty, no separator first or last, no empty component. Components
/// are not trimmed for the test.
bool SIsValidKeywordPath(const TString& path);

/// The components, each trimmed of blank, LF, CR and tab; none for the
/// empty path.
std::vector<TString> SSplitKeywordPath(const TString& path);

/// The names, trimmed the same way, joined with the separator; not
/// validated.
TString SMakeKeywordPath(const std::vector<TString>& names);

/// Both valid, and \p path is \p ancestor or lies below it.
bool SIsKeywordPathAtOrBelow(const TString& ancestor, const TString& path);

/// The components with the one at \p index replaced by \p newName; empty when
/// either text is invalid, the name holds the separator or the index is out
/// of range.
TString SReplaceKeywordPathComponent(const TString& path, const TString& newName, int index);

/// The path with its last component replaced by \p newName (not trimmed);
/// empty when the path is invalid or the name is empty or holds the
/// separator.
TString SRenameKeywordPathLeaf(const TString& path, const TString& newName);

/// \p path moved from below \p oldPrefix to below \p newPrefix; empty when
/// any of the three is invalid or the path is not at or below the old
/// prefix.
TString SRebaseKeywordPath(const TString& path, const TString& oldPrefix, const TString& newPrefix);

/// An entry that begins with a blank or is no valid keyword path.
bool SIsDroppedUserKeyword(const TString& entry);

/// Like std::remove_if: the kept entries move to the front in their order;
/// answers the new end.
template <typename Iterator> Iterator SRemoveInvalidKeywordPaths(Iterator first, Iterator last) {
  return std::remove_if(first, last,
                        [](const TString& entry) { return SIsDroppedUserKeyword(entry); });
}

/// The valid keyword paths of the file, one per line, in file order. A
/// missing file gives none; a failure to read it is logged and gives none.
std::vector<TString> SLoadUserKeywordsFile(const quorvan::filesystem::path& path);

/// An edit of the user keyword list: false when the edit is refused, and the
/// list is then left as it was.
using TUserKeywordsEdit = std::function<bool(std::vector<TString>&)>;

/// Appends the keyword unless an entry equals it in natural order (letter
/// case ignored). Never refused.
TUserKeywordsEdit SAddUserKeyword(const TString& keyword);
/// Removes the keyword and every entry below it. Never refused.
TUserKeywordsEdit SRemoveUserKeywordTree(const TString& keyword);
/// Replaces component \p index of every entry at or below \p ancestor.
/// Refused, changing no entry, when the replacement fails for any of them
/// (a name that is empty or holds the separator, an index out of range) or
/// gives an entry that loading drops (SIsDroppedUserKeyword) or that the
/// file cannot hold as one line (a line end in the name: CR, LF, U+0085,
/// U+2028, U+2029).
TUserKeywordsEdit SRenameKeywordPaths(const TString& ancestor, const TString& newName, int index);

#endif // QUORVAN_VESK_LIBRARY_KEYWORDPATHS_H
