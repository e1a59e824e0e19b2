//===- KeywordPaths.cpp - Keyword paths -----------------------------------===//

#include "quorvan/vesk_library/KeywordPaths.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/WholeFile.h"
#include "Kestos/text/TStringBuffer.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/string/CompareLogical.h"

#include <string_view>
#include <system_error>

// These constants are declared at global scope, not inside a namespace.
const TString kKeywordSeparator("|");
const TString kKeywordDisplaySeparatorChar(u"\u203A");
const TString kKeywordDisplaySeparator(u" \u203A ");
const TString kKeywordQueryPrefix("keyword:");
const TString kIntrinsicQueryPrefix("intrinsic:");

namespace {

// This is the same unit as kKeywordSeparator, kept as a char16_t for searches over views.
constexpr char16_t kSeparatorUnit = u'|';

bool holdsSeparator(const TString& text) {
  return text.View().find(kSeparatorUnit) != std::u16string_view::npos;
}

// Joins without trimming or validation. Callers trim the components first.
TString joinComponents(const std::vector<TString>& components) {
  return SJoin(components, TString("|"));
}

// The user keywords file holds one entry per line, written as UTF-8. An
// entry that the line reader splits, that another reader takes for two lines
// (U+0085), that loses a leading U+FEFF as the file's byte-order mark, or
// that UTF-8 cannot hold (a lone surrogate) comes back as other keywords.
bool fitsOneUserKeywordsLine(const TString& entry) {
  const std::u16string_view text = entry.View();
  const std::vector<TString> lines = SSplitTextLines(entry);
  if (lines.size() != 1 || lines.front().View() != text)
    return false;
  if (text.find(u'\u0085') != std::u16string_view::npos || text.starts_with(u'\uFEFF'))
    return false;
  return TString::FromUtf8(entry.ToUtf8String()).View() == text;
}

} // namespace

// Rejecting an empty path, a leading or trailing '|', and "||" means no component is empty. Blank
// components still pass: "a| |b" is valid.
bool SIsValidKeywordPath(const TString& path) {
  const std::u16string_view text = path.View();
  return !text.empty() && text.front() != kSeparatorUnit && text.back() != kSeparatorUnit &&
         text.find(u"||") == std::u16string_view::npos;
}

std::vector<TString> SSplitKeywordPath(const TString& path) {
  // Splits at every '|' and trims each part, so "a | b" gives "a" and "b". The input is not
  // validated first.
  std::vector<TString> components = path.Split(TString("|"));
  for (TString& component : components)
    component = component.Trimmed();
  return components;
}

// The result is not validated. An empty name after trimming yields an empty component, such as
// "a||b", which SIsValidKeywordPath rejects.
TString SMakeKeywordPath(const std::vector<TString>& names) {
  std::vector<TString> trimmed;
  trimmed.reserve(names.size());
  for (const TString& name : names)
    trimmed.push_back(name.Trimmed());
  return joinComponents(trimmed);
}

// Both paths must be valid. A shared prefix alone is not enough: "Drums|Kick" is below "Drums",
// but "Drumset" is not, because the unit after the prefix must be '|'.
bool SIsKeywordPathAtOrBelow(const TString& ancestor, const TString& path) {
  if (!SIsValidKeywordPath(ancestor) || !SIsValidKeywordPath(path))
    return false;
  const std::u16string_view a = ancestor.View(), p = path.View();
  if (p == a)
    return true;
  return p.size() > a.size() && p.starts_with(a) && p[a.size()] == kSeparatorUnit;
}

// The index counts from the root, so "A|B|C" with "X" at 1 gives "A|X|C". The other components are
// trimmed before joining. Invalid input, a name containing '|', or an index out of range gives an
// empty TString.
TString SReplaceKeywordPathComponent(const TString& path, const TString& newName, int index) {
  if (!SIsValidKeywordPath(path) || !SIsValidKeywordPath(newName) || holdsSeparator(newName) ||
      index < 0)
    return TString();
  std::vector<TString> components = SSplitKeywordPath(path);
  if (static_cast<std::size_t>(index) >= components.size())
    return TString();
  components[static_cast<std::size_t>(index)] = newName;
  return joinComponents(components);
}

// Replaces the text after the last '|', so "A|B" with "C" gives "A|C". A path with no separator
// gives newName itself. newName is neither trimmed nor checked for blanks.
TString SRenameKeywordPathLeaf(const TString& path, const TString& newName) {
  if (!SIsValidKeywordPath(path) || newName.View().empty() || holdsSeparator(newName))
    return TString();
  const std::size_t last = path.View().rfind(kSeparatorUnit);
  if (last == std::u16string_view::npos)
    return newName;
  TString renamed(path.View().substr(0, last + 1));
  renamed += newName;
  return renamed;
}

// Only a whole-component prefix is moved. "A|B|C" with "A|B" replaced by "X" gives "X|C", a path
// equal to the old prefix gives the new prefix, and "A|BC" is refused with an empty TString.
TString SRebaseKeywordPath(const TString& path, const TString& oldPrefix,
                           const TString& newPrefix) {
  if (!SIsValidKeywordPath(path) || !SIsValidKeywordPath(oldPrefix) ||
      !SIsValidKeywordPath(newPrefix))
    return TString();
  const std::u16string_view p = path.View(), prefix = oldPrefix.View();
  if (!p.starts_with(prefix) || (p.size() != prefix.size() && p[prefix.size()] != kSeparatorUnit))
    return TString();
  TString rebased = newPrefix;
  rebased += p.substr(prefix.size());
  return rebased;
}

bool SIsDroppedUserKeyword(const TString& entry) {
  return entry.View().starts_with(u' ') || !SIsValidKeywordPath(entry);
}

// A missing path or one that is not a regular file returns an empty list without logging. Read
// failures arrive as TException and are logged. Lines that are not valid keyword paths are dropped
// before returning.
std::vector<TString> SLoadUserKeywordsFile(const quorvan::filesystem::path& path) {
  try {
    std::error_code ec;
    if (!quorvan::filesystem::is_regular_file(path, ec))
      return {};
    std::vector<TString> lines = SReadTextFileLines(path);
    lines.erase(SRemoveInvalidKeywordPaths(lines.begin(), lines.end()), lines.end());
    return lines;
  } catch (const TException& e) {
    quorvan::logging::openDefaultLine(quorvan::logging::Level::error)
        << "Database: Couldn't load user keywords file: " << e.GetMessageUtf8();
    return {};
  }
}

TUserKeywordsEdit SAddUserKeyword(const TString& keyword) {
  // Each edit is a closure over the list and reports whether it was applied. Duplicates are found
  // with compare_logical returning 0, not exact equality, so an equivalent existing entry blocks
  // the add.
  return [keyword](std::vector<TString>& list) {
    for (const TString& entry : list)
      if (quorvan::string::compare_logical(entry.View(), keyword.View()) == 0)
        return true;
    list.push_back(keyword);
    return true;
  };
}

TUserKeywordsEdit SRemoveUserKeywordTree(const TString& keyword) {
  return [keyword](std::vector<TString>& list) {
    // Removes the keyword itself and every entry below it.
    std::erase_if(list,
                  [&](const TString& entry) { return SIsKeywordPathAtOrBelow(keyword, entry); });
    return true;
  };
}

// Builds a new list and swaps it in only at the end. If any entry is refused, the closure returns
// false with the list unchanged.
TUserKeywordsEdit SRenameKeywordPaths(const TString& ancestor, const TString& newName, int index) {
  return [ancestor, newName, index](std::vector<TString>& list) {
    std::vector<TString> renamed;
    renamed.reserve(list.size());
    for (const TString& entry : list) {
      if (!SIsKeywordPathAtOrBelow(ancestor, entry)) {
        renamed.push_back(entry);
        continue;
      }
      // One entry that cannot be renamed refuses the whole edit: an entry
      // that the next load drops (the empty text of a failed replacement, a
      // blank component that becomes an empty one, a leading blank) or
      // splits (a line end in the name) would lose the keyword.
      renamed.push_back(SReplaceKeywordPathComponent(entry, newName, index));
      if (SIsDroppedUserKeyword(renamed.back()) || !fitsOneUserKeywordsLine(renamed.back()))
        return false;
    }
    list.swap(renamed);
    return true;
  };
}
