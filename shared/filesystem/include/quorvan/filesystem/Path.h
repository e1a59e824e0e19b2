//===- Path.h - The path value of the file-system layer ---------*- C++ -*-===//
//
// A path is UTF-16 text in the Windows grammar: '/' and '\' both separate
// elements, a drive ("C:") or two separators and a name ("//server",
// "//<name>") form a root name. The text is kept as written; only the
// operations that say so rewrite it, and every separator they insert or write
// is '/'. Nothing here touches the disk.
//
// Thread-safety: a path is a plain value; distinct objects may be used from
// any thread, one object from one thread at a time (const use is shared-safe).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_PATH_H
#define QUORVAN_FILESYSTEM_PATH_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorvan::filesystem {

/// The dot names, which no element of a stored tree may be called.
inline constexpr std::string_view kDot = ".";
inline constexpr std::string_view kDotDot = "..";

class path {
public:
  using value_type = char16_t;
  using string_type = std::u16string;
  class iterator;
  using const_iterator = iterator;

  path() = default;
  /// From UTF-8 text; malformed bytes become U+FFFD.
  path(const char* utf8);
  path(std::string_view utf8);
  path(const std::string& utf8);
  /// From UTF-16 text, kept unit for unit.
  path(const char16_t* text);
  path(std::u16string_view text);
  path(string_type text) noexcept : mText(std::move(text)) {}

  const string_type& native() const noexcept { return mText; }
  const value_type* c_str() const noexcept { return mText.c_str(); }
  /// The text as UTF-8; unpaired surrogates become U+FFFD.
  std::string string() const;

  bool empty() const noexcept { return mText.empty(); }
  explicit operator bool() const noexcept { return !mText.empty(); }

  /// -1, 0 or 1 by element order; separators in the first element weigh as
  /// '\', later elements compare unit by unit, case-sensitive.
  int compare(const path& other) const noexcept;

  /// Appends \p other, with a '/' between the two when neither side brings
  /// a separator (and this path is not a bare drive such as "C:").
  path& operator/=(const path& other);
  /// Appends the text of \p other to the last element, no separator.
  path& operator+=(const path& other);

  path root_name() const;
  /// The root directory's separator as written, or empty.
  path root_directory() const;
  path root_path() const;
  path relative_path() const;
  path parent_path() const;
  /// The last name; "." after a trailing separator; the root when the path
  /// is only a root.
  path filename() const;
  path stem() const;
  path extension() const;

  bool has_root_name() const noexcept;
  bool has_root_directory() const noexcept;
  bool has_parent_path() const noexcept;
  /// A path with a root directory ("C:/x", "//server/x", "/x").
  bool is_absolute() const noexcept { return has_root_directory(); }

  iterator begin() const;
  iterator end() const;

private:
  string_type mText;
};

/// Walks the elements of a path: root name, root directory (always "/"),
/// the names, and "." for a trailing separator. Invalidated when the path
/// changes or dies.
class path::iterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = path;
  using difference_type = std::ptrdiff_t;
  using pointer = const path*;
  using reference = const path&;

  iterator() = default;

  reference operator*() const noexcept { return mElement; }
  pointer operator->() const noexcept { return &mElement; }
  iterator& operator++();
  iterator operator++(int);

  /// Equal when both point into the same path object at the same place.
  friend bool operator==(const iterator& a, const iterator& b) noexcept {
    return a.mPath == b.mPath && a.mPos == b.mPos;
  }

private:
  friend class path;

  const path* mPath = nullptr;
  std::size_t mPos = 0;
  std::size_t mLength = 0; // units of the text the element spans
  bool mIsRootName = false;
  path mElement;
};

bool operator==(const path& a, const path& b) noexcept;
path operator/(const path& a, const path& b);

/// Hash consistent with path::compare: equal paths hash equal.
std::uint64_t hash_value(const path& p) noexcept;
void hash_combine(std::uint64_t& seed, std::uint64_t value) noexcept;

/// Writes the UTF-8 text between double quotes, '"' and '&' escaped by '&'.
std::ostream& operator<<(std::ostream& os, const path& p);

/// The "." path, built once.
const path& dot_path();

/// Lexical normal form: "." and name/".." pairs resolved, a trailing "."
/// dropped where there is a parent, every separator '/'.
path normalize(const path& p);
/// The last element, trailing "." elements skipped.
path leaf_name(const path& p);
/// The parent, trailing "." elements skipped first.
path parent_of(const path& p);
/// \p p relative to \p base, both normalised first; empty when there is no
/// such path, "." when they are the same.
path relative(const path& p, const path& base);
/// The path with every '\' turned into '/'.
path to_generic(const path& p);

/// \p p lies strictly below \p base; both must be absolute. Lexical: a
/// trailing separator counts as an extra "." element.
bool is_sub_path(const path& p, const path& base);
bool is_sub_path_normalized(const path& p, const path& base);
bool is_equal_or_sub_path_normalized(const path& p, const path& base);
/// Clears \p ec; true when root name and root directory agree.
bool same_root_path(const path& a, const path& b, std::error_code& ec);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_PATH_H
