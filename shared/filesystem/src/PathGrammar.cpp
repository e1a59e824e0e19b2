//===- PathGrammar.cpp - Where the parts of a path text lie ---------------===//

#include "PathGrammar.h"

namespace quorvan::filesystem::detail {

namespace {

// Two separators and no third: "//", "//server", "\\server\share".
bool starts_with_network_root(text_view t) {
  return t.size() >= 2 && is_separator(t[0]) && is_separator(t[1]) &&
         (t.size() == 2 || !is_separator(t[2]));
}

// Returns the first position at or after pos that is not a separator, or the size.
std::size_t skip_separators(text_view t, std::size_t pos) {
  while (pos < t.size() && is_separator(t[pos]))
    ++pos;
  return pos;
}

} // namespace

// A network root runs to the next separator: "//server/share" gives 8. A drive gives 2, and
// anything else 0.
std::size_t root_name_length(text_view t) {
  if (starts_with_network_root(t)) {
    std::size_t end = t.find_first_of(kSeparators, 2);
    return end == npos ? t.size() : end;
  }
  return starts_with_drive(t) ? 2 : 0;
}

// The root directory is the separator right after the root name: "C:/x" gives 2, "/x" gives 0, and
// "C:x" gives npos.
std::size_t root_directory_start(text_view t) {
  std::size_t rootName = root_name_length(t);
  return rootName < t.size() && is_separator(t[rootName]) ? rootName : npos;
}

// Steps back to the start of the separator run that holds pos, and checks whether that run begins
// at the root directory.
bool is_root_separator(text_view t, std::size_t pos) {
  while (pos > 0 && is_separator(t[pos - 1]))
    --pos;
  return pos == root_directory_start(t);
}

// Gives where the file name starts. "a/b" gives 2. "a/" gives 1, the trailing separator itself.
// "C:x" gives 2, just after the drive. "//server" and "//" give 0, so the whole text is the name.
std::size_t filename_pos(text_view t) {
  std::size_t size = t.size();
  if (size == 2 && is_separator(t[0]) && is_separator(t[1]))
    return 0;
  if (size != 0 && is_separator(t[size - 1]))
    return size - 1;
  std::size_t pos = size == 0 ? npos : t.find_last_of(kSeparators, size - 1);
  if (pos == npos && size > 2 && starts_with_drive(t))
    pos = 1;
  // A lone network root name is its own file name.
  if (pos == npos || (pos == 1 && is_separator(t[0])))
    return 0;
  return pos + 1;
}

// A trailing separator that is not the root directory reads as ".", so "a/" gives ".", while "/"
// gives "/".
text_view filename(text_view t) {
  std::size_t pos = filename_pos(t);
  if (pos != 0 && is_separator(t[pos]) && !is_root_separator(t, pos))
    return kDotElement;
  return t.substr(pos);
}

// Backs over the separators before the file name but keeps the root directory: "a/b" ends at 1
// ("a"), and "/a" ends at 1 ("/").
std::size_t parent_path_end(text_view t) {
  std::size_t end = filename_pos(t);
  std::size_t rootDirectory = root_directory_start(t.substr(0, end));
  while (end > 0 && end - 1 != rootDirectory && is_separator(t[end - 1]))
    --end;
  return end;
}

std::size_t relative_path_start(text_view t) {
  return skip_separators(t, root_name_length(t));
}

bool joins_without_separator(text_view t) {
  if (t.empty() || is_separator(t.back()))
    return true;
  // Only a bare drive takes a name straight after its ':'; elsewhere ':' is
  // an ordinary character of a name.
  return t.size() == 2 && starts_with_drive(t);
}

// An empty tail changes nothing. "a" with "b" gives "a/b", "C:" with "x" gives "C:x", and "a" with
// "/b" gives "a/b".
void append_element(std::u16string& text, text_view tail) {
  if (tail.empty())
    return;
  if (!is_separator(tail.front()) && !joins_without_separator(text))
    text += u'/';
  text += tail;
}

// Sets up the first element: the root name, the root directory, or the first name. For "///a" the
// root directory sits at 2 with span 1, so next() resumes at 3.
ElementCursor::ElementCursor(text_view t) : mText(t) {
  if (t.empty())
    return;
  std::size_t rootName = root_name_length(t);
  if (rootName != 0) {
    mSpan = rootName;
    mElement = t.substr(0, rootName);
    mIsRootName = true;
  } else if (is_separator(t[0])) {
    // A leading run of separators is one root directory; it sits on the
    // run's last unit.
    mPos = skip_separators(t, 0) - 1;
    mSpan = 1;
    mElement = kRootDirectoryElement;
  } else {
    std::size_t end = t.find_first_of(kSeparators);
    mSpan = end == npos ? t.size() : end;
    mElement = t.substr(0, mSpan);
  }
}

// Restores only the position state, with the element left empty. The caller must call next()
// before it reads element().
ElementCursor ElementCursor::resume(text_view t, std::size_t pos, std::size_t span,
                                    bool isRootName) {
  ElementCursor c;
  c.mText = t;
  c.mPos = pos;
  c.mSpan = span;
  c.mIsRootName = isRootName;
  return c;
}

void ElementCursor::next() {
  mPos += mSpan;
  bool afterRootName = mIsRootName;
  mIsRootName = false;
  if (at_end()) {
    mPos = mText.size();
    mElement = {};
    return;
  }
  if (is_separator(mText[mPos])) {
    if (afterRootName) {
      mSpan = 1;
      mElement = kRootDirectoryElement;
      return;
    }
    std::size_t runStart = mPos;
    mPos = skip_separators(mText, mPos);
    if (at_end()) {
      // A trailing separator is a "." element unless it is the root
      // directory, whose run ends the walk.
      if (is_root_separator(mText, runStart)) {
        mElement = {};
        return;
      }
      mPos = mText.size() - 1;
      mSpan = 1;
      mElement = kDotElement;
      return;
    }
  }
  std::size_t end = mText.find_first_of(kSeparators, mPos);
  if (end == npos)
    end = mText.size();
  mSpan = end - mPos;
  mElement = mText.substr(mPos, mSpan);
}

// Compares code units exactly and squeezes the result to -1, 0 or 1.
int compare_units(text_view a, text_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// '/' and '\\' count as the same unit. When one text is a prefix of the other, the shorter one
// comes first.
int compare_folded(text_view a, text_view b) {
  auto fold = [](char16_t c) -> char16_t { return c == u'/' ? u'\\' : c; };
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = fold(a[i]), y = fold(b[i]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

} // namespace quorvan::filesystem::detail
