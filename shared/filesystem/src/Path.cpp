//===- Path.cpp - The path value of the file-system layer -----------------===//

#include "quorvan/filesystem/Path.h"

#include "PathGrammar.h"
#include "quorvan/string/UnicodeConversion.h"

#include <iomanip>
#include <ostream>

namespace quorvan::filesystem {

using detail::ElementCursor;
using detail::text_view;

// Text is kept as UTF-16. UTF-8 input is converted, and a null char16_t pointer gives an empty
// path.
path::path(const char* utf8) : mText(quorvan::string::to_utf16(utf8)) {}
path::path(std::string_view utf8) : mText(quorvan::string::to_utf16(utf8)) {}
path::path(const std::string& utf8) : mText(quorvan::string::to_utf16(std::string_view(utf8))) {}
path::path(const char16_t* text) : mText(text ? text : u"") {}
path::path(std::u16string_view text) : mText(text) {}

std::string path::string() const {
  return quorvan::string::to_utf8(mText);
}

// Only the first element is compared with '/' and '\\' treated as equal, so "//srv/a" equals
// "\\\\srv/a". Later elements must match unit for unit. When one path runs out first it sorts
// first, so "a" < "a/b".
int path::compare(const path& other) const noexcept {
  ElementCursor a(mText), b(other.mText);
  if (!a.at_end() && !b.at_end()) {
    if (int c = detail::compare_folded(a.element(), b.element()))
      return c;
    a.next();
    b.next();
  }
  for (; !a.at_end() && !b.at_end(); a.next(), b.next())
    if (int c = detail::compare_units(a.element(), b.element()))
      return c;
  if (a.at_end() && b.at_end())
    return 0;
  return a.at_end() ? -1 : 1;
}

// Appending a path to itself goes through a copy, because append_element reads the tail while it
// grows the very string the tail views.
path& path::operator/=(const path& other) {
  if (this == &other) {
    string_type copy = other.mText;
    detail::append_element(mText, copy);
  } else {
    detail::append_element(mText, other.mText);
  }
  return *this;
}

// Joins the raw texts with no separator added: "a" += "b" gives "ab".
path& path::operator+=(const path& other) {
  mText += other.mText;
  return *this;
}

path path::root_name() const {
  return path(text_view(mText).substr(0, detail::root_name_length(mText)));
}

path path::root_directory() const {
  std::size_t pos = detail::root_directory_start(mText);
  return pos == detail::npos ? path() : path(text_view(mText).substr(pos, 1));
}

// Keeps the text up to and including the root directory separator: "C:/x" gives "C:/". Without a
// root directory it is just the root name.
path path::root_path() const {
  std::size_t pos = detail::root_directory_start(mText);
  if (pos == detail::npos)
    return root_name();
  return path(text_view(mText).substr(0, pos + 1));
}

path path::relative_path() const {
  return path(text_view(mText).substr(detail::relative_path_start(mText)));
}

path path::parent_path() const {
  return path(text_view(mText).substr(0, detail::parent_path_end(mText)));
}

path path::filename() const {
  return path(detail::filename(mText));
}

// Cuts at the last dot, so "archive.tar.gz" gives "archive.tar". A name with no dot is kept whole,
// because rfind yields npos and substr takes everything. "." and ".." are kept whole.
path path::stem() const {
  text_view name = detail::filename(mText);
  if (name == u"." || name == u"..")
    return path(name);
  return path(name.substr(0, name.rfind(u'.')));
}

// Takes from the last dot on: "archive.tar.gz" gives ".gz".
path path::extension() const {
  text_view name = detail::filename(mText);
  std::size_t dot = name.rfind(u'.');
  if (name == u"." || name == u".." || dot == detail::npos)
    return path();
  return path(name.substr(dot));
}

bool path::has_root_name() const noexcept {
  return detail::root_name_length(mText) != 0;
}

bool path::has_root_directory() const noexcept {
  return detail::root_directory_start(mText) != detail::npos;
}

bool path::has_parent_path() const noexcept {
  return detail::parent_path_end(mText) != 0;
}

// The iterator keeps the element's start, span and root-name flag so that ++ can resume the cursor
// there instead of scanning from the start. It holds a pointer to this path, so the path must
// outlive it and stay unchanged.
path::iterator path::begin() const {
  ElementCursor cursor(mText);
  iterator it;
  it.mPath = this;
  it.mPos = cursor.position();
  it.mLength = cursor.span();
  it.mIsRootName = cursor.is_root_name();
  if (!cursor.at_end())
    it.mElement = path(cursor.element());
  return it;
}

path::iterator path::end() const {
  iterator it;
  it.mPath = this;
  it.mPos = mText.size();
  return it;
}

path::iterator& path::iterator::operator++() {
  // Resume the walk where this element lies.
  ElementCursor cursor = ElementCursor::resume(mPath->mText, mPos, mLength, mIsRootName);
  cursor.next();
  mPos = cursor.position();
  mLength = cursor.span();
  mIsRootName = cursor.is_root_name();
  mElement = cursor.at_end() ? path() : path(cursor.element());
  return *this;
}

path::iterator path::iterator::operator++(int) {
  iterator old = *this;
  ++*this;
  return old;
}

bool operator==(const path& a, const path& b) noexcept {
  return a.compare(b) == 0;
}

path operator/(const path& a, const path& b) {
  path result = a;
  result /= b;
  return result;
}

// Each step mixes shifted copies of the seed, so the result depends on the order in which values
// are combined.
void hash_combine(std::uint64_t& seed, std::uint64_t value) noexcept {
  seed ^= value + 0x9e3779b9u + (seed << 6) + (seed >> 2);
}

namespace {

// Hashes the unit's low byte and then its high byte, each by xor and then multiply.
std::uint64_t hash_unit(char16_t unit) {
  constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325u;
  constexpr std::uint64_t kPrime = 0x100000001b3u;
  std::uint64_t h = kOffsetBasis;
  h = (h ^ (unit & 0xFFu)) * kPrime;
  h = (h ^ (unit >> 8)) * kPrime;
  return h;
}

} // namespace

// Every element's units are hashed in order, with '/' counted as '\\' and each element cut at its
// first NUL. The separators between elements add nothing, so any two paths that compare equal hash
// equal.
std::uint64_t hash_value(const path& p) noexcept {
  std::uint64_t seed = 0;
  for (ElementCursor c(p.native()); !c.at_end(); c.next()) {
    for (char16_t unit : c.element()) {
      if (unit == 0)
        break;
      hash_combine(seed, hash_unit(unit == u'/' ? u'\\' : unit));
    }
  }
  return seed;
}

// Writes the path in double quotes, with '&' as the escape: a"b is written as "a&"b".
std::ostream& operator<<(std::ostream& os, const path& p) {
  return os << std::quoted(p.string(), '"', '&');
}

// Built once, on first use, and shared by every caller.
const path& dot_path() {
  static const path dot{std::string_view(kDot)};
  return dot;
}

} // namespace quorvan::filesystem
