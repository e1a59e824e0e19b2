//===- FullPath.cpp - Absolute form of a path -----------------------------===//

#include "quorvan/filesystem/FullPath.h"

#include "PathGrammar.h"
#include "quorvan/filesystem/AbsolutePath.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace quorvan::filesystem {

namespace {

using detail::is_separator;

std::error_code system_error(int value) {
  return std::error_code(value, std::system_category());
}

// Splits off a root name: two separators and a name up to the next one.
std::u16string_view take_root_name(std::u16string_view& text) {
  // A root name needs at least three characters: exactly two separators, then a non-separator.
  // "//srv/a" yields "//srv" and leaves "/a" in text, while "///a" and "/a" yield nothing.
  if (text.size() < 3 || !is_separator(text[0]) || !is_separator(text[1]) || is_separator(text[2]))
    return {};
  const std::size_t end = std::find_if(text.begin() + 2, text.end(), is_separator) - text.begin();
  std::u16string_view root = text.substr(0, end);
  text.remove_prefix(end);
  return root;
}

// Resolves "." and ".." in the names of \p text; ".." stops at the top.
std::vector<std::u16string_view> resolved_names(std::u16string_view text) {
  // For example, "a/./b/../c" gives {a, c} and "../x" gives {x}. Empty names from doubled
  // separators are dropped. The views point into text, which must outlive the result.
  std::vector<std::u16string_view> names;
  while (!text.empty()) {
    const std::size_t end = std::find_if(text.begin(), text.end(), is_separator) - text.begin();
    const std::u16string_view name = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (name.empty() || name == u".")
      continue;
    if (name == u"..") {
      if (!names.empty())
        names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  return names;
}

} // namespace

// An empty path fails with ENOENT. A lone root name such as "//srv" comes back as it is. A
// relative path is prefixed with the current folder. Every separator in the result is '/'.
path full_path(const path& p, std::error_code& ec) {
  ec.clear();
  std::u16string_view text = p.native();
  if (text.empty()) {
    ec = system_error(ENOENT);
    return {};
  }
  std::u16string result;
  std::u16string_view root_name = take_root_name(text);
  std::u16string relative_base;
  if (!root_name.empty()) {
    result = u"//";
    result += root_name.substr(2);
    if (text.empty())
      return path(std::move(result));
  } else if (!is_separator(text.front())) {
    // The base is copied into joined below because the name views returned by resolved_names point
    // into joined.
    relative_base = current_path(ec).native();
    if (ec)
      return {};
    relative_base += u'/';
  }
  std::u16string joined = relative_base;
  joined += text;
  result += u'/';
  const std::vector<std::u16string_view> names = resolved_names(joined);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0)
      result += u'/';
    result += names[i];
  }
  // A trailing separator in the input is kept, except when every name resolved away and the result
  // is just "/".
  if (!names.empty() && is_separator(text.back()))
    result += u'/';
  return path(std::move(result));
}

} // namespace quorvan::filesystem
