//===- PathGrammar.h - Where the parts of a path text lie -------*- C++ -*-===//
//
// Positions of root name, root directory, file name and parent inside a path
// text, and an element cursor that walks the text without allocating. The
// path type, its lexical operations, compare and hash all stand on these.
//
// Thread-safety: pure functions over the caller's text.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_PATH_GRAMMAR_H
#define QUORVAN_FILESYSTEM_PATH_GRAMMAR_H

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvan::filesystem::detail {

using text_view = std::u16string_view;
inline constexpr std::size_t npos = text_view::npos;
inline constexpr text_view kSeparators = u"/\\";
inline constexpr text_view kRootDirectoryElement = u"/";
inline constexpr text_view kDotElement = u".";

inline bool is_separator(char16_t c) {
  return c == u'/' || c == u'\\';
}

/// A drive: one ASCII letter and ':' at the start.
inline bool starts_with_drive(text_view t) {
  if (t.size() < 2 || t[1] != u':')
    return false;
  char16_t c = t[0];
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

/// Units of the root name at the start of \p t; 0 when there is none.
std::size_t root_name_length(text_view t);

/// Position of the root directory's separator, or npos.
std::size_t root_directory_start(text_view t);

/// Whether the separator at \p pos belongs to the root directory.
bool is_root_separator(text_view t, std::size_t pos);

/// Where the file name begins; 0 when the whole text is the file name.
std::size_t filename_pos(text_view t);

/// The file name: the last name, "." after a trailing separator that is not
/// the root directory, the root as written when there is nothing else.
text_view filename(text_view t);

/// Length of the parent path's text (0: no parent).
std::size_t parent_path_end(text_view t);

/// Where the first name after the root begins.
std::size_t relative_path_start(text_view t);

/// True when no separator may be put between \p t and a following name.
bool joins_without_separator(text_view t);

/// Appends \p tail to \p text as path::operator/= does.
void append_element(std::u16string& text, text_view tail);

/// Walks the elements of a text. An element is a view into the text, except
/// the root directory ("/") and a trailing ".", which are constants.
class ElementCursor {
public:
  explicit ElementCursor(text_view t);
  /// A cursor on the element at \p pos spanning \p span units, as an
  /// earlier walk of \p t left it.
  static ElementCursor resume(text_view t, std::size_t pos, std::size_t span, bool isRootName);

  bool at_end() const { return mPos >= mText.size(); }
  text_view element() const { return mElement; }
  std::size_t position() const { return mPos; }
  /// Units of the text the element spans.
  std::size_t span() const { return mSpan; }
  bool is_root_name() const { return mIsRootName; }

  void next();

private:
  ElementCursor() = default;

  text_view mText;
  std::size_t mPos = 0;
  std::size_t mSpan = 0;
  text_view mElement;
  bool mIsRootName = false;
};

/// -1, 0 or 1; code unit order, a proper prefix first.
int compare_units(text_view a, text_view b);
/// As compare_units with every '/' weighed as '\'.
int compare_folded(text_view a, text_view b);

} // namespace quorvan::filesystem::detail

#endif // QUORVAN_FILESYSTEM_PATH_GRAMMAR_H
