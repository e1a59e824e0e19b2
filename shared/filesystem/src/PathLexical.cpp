//===- PathLexical.cpp - Lexical operations on paths ----------------------===//
//
// Normal form, leaf and parent, relative paths and the sub-path tests. All
// work on the text alone.
//
//===----------------------------------------------------------------------===//

#include "quorvan/filesystem/Path.h"

#include "PathGrammar.h"

#include <algorithm>
#include <vector>

namespace quorvan::filesystem {

using detail::ElementCursor;
using detail::text_view;

namespace {

bool is_dot(text_view t) {
  return t == text_view(dot_path().native());
}
bool is_dot_dot(text_view t) {
  return t == u"..";
}

std::vector<text_view> elements_of(text_view t) {
  std::vector<text_view> result;
  for (ElementCursor c(t); !c.at_end(); c.next())
    result.push_back(c.element());
  return result;
}

// True when ".." may take the last element of a normal form under
// construction with it: there must be a name after the root, and not a dot
// name.
bool ends_in_name(const std::u16string& text) {
  if (detail::relative_path_start(text) >= text.size())
    return false;
  text_view last = detail::filename(text);
  return !is_dot(last) && !is_dot_dot(last);
}

// "." elements dropped except first and last; a name and a following ".."
// removed together; leading ".." kept; a trailing separator kept as ".".
std::u16string lexically_normal(const path& p) {
  if (p.empty())
    return {};
  std::vector<text_view> elements = elements_of(p.native());
  std::size_t last = elements.size() - 1;
  std::u16string temp;
  temp.reserve(p.native().size());
  for (std::size_t i = 0; i <= last; ++i) {
    text_view element = elements[i];
    if (is_dot(element) && i != 0 && i != last)
      continue;
    if (is_dot_dot(element) && ends_in_name(temp)) {
      temp.erase(detail::parent_path_end(temp));
      // Keep the trailing "." of "a/../" so the result stays a folder.
      if (temp.empty() && i + 1 == last && is_dot(elements[last]))
        detail::append_element(temp, dot_path().native());
      continue;
    }
    // A later name such as "C:x" would read as a drive once it comes first.
    if (temp.empty() && i != 0 && detail::starts_with_drive(element))
      temp = dot_path().native();
    detail::append_element(temp, element);
  }
  if (temp.empty())
    return dot_path().native();
  return temp;
}

void make_separators_forward(std::u16string& text) {
  std::replace(text.begin(), text.end(), u'\\', u'/');
}

// Whether the elements of base are a prefix of those of p, each pair equal
// as compare sees it ('/' and '\' alike in a root name).
bool has_element_prefix(const path& p, const path& base) {
  ElementCursor a(p.native()), b(base.native());
  for (; !b.at_end(); a.next(), b.next()) {
    if (a.at_end() || detail::compare_folded(a.element(), b.element()) != 0)
      return false;
  }
  return true;
}

} // namespace

path normalize(const path& p) {
  std::u16string text = lexically_normal(p);
  std::size_t parentEnd = detail::parent_path_end(text);
  if (is_dot(detail::filename(text)) && parentEnd != 0)
    text.erase(parentEnd);
  make_separators_forward(text);
  return path(std::move(text));
}

path leaf_name(const path& p) {
  path current = p;
  text_view name = detail::filename(current.native());
  while (is_dot(name) && current.has_parent_path()) {
    current = current.parent_path();
    name = detail::filename(current.native());
  }
  return path(name);
}

path parent_of(const path& p) {
  path current = p;
  while (current.has_parent_path() && is_dot(detail::filename(current.native())))
    current = current.parent_path();
  return current.parent_path();
}

path relative(const path& p, const path& base) {
  path from = normalize(p);
  path to = normalize(base);
  ElementCursor a(from.native()), b(to.native());
  bool matched = false;
  for (; !a.at_end() && !b.at_end() && a.element() == b.element(); a.next(), b.next())
    matched = true;
  if (!matched)
    return path();
  if (a.at_end() && b.at_end())
    return dot_path();

  long ups = 0;
  for (; !b.at_end(); b.next()) {
    if (is_dot_dot(b.element()))
      --ups;
    else if (!b.element().empty() && !is_dot(b.element()))
      ++ups;
  }
  if (ups < 0)
    return path();
  if (ups == 0 && (a.at_end() || a.element().empty()))
    return dot_path();

  std::u16string result;
  for (; ups > 0; --ups)
    detail::append_element(result, u"..");
  for (; !a.at_end(); a.next())
    detail::append_element(result, a.element());
  return path(std::move(result));
}

path to_generic(const path& p) {
  std::u16string text = p.native();
  make_separators_forward(text);
  return path(std::move(text));
}

bool is_sub_path(const path& p, const path& base) {
  if (p.empty() || base.empty() || !p.is_absolute() || !base.is_absolute())
    return false;
  if (p.compare(base) == 0)
    return false;
  return has_element_prefix(p, base);
}

bool is_sub_path_normalized(const path& p, const path& base) {
  return is_sub_path(normalize(p), normalize(base));
}

bool is_equal_or_sub_path_normalized(const path& p, const path& base) {
  path from = normalize(p);
  path to = normalize(base);
  return from.compare(to) == 0 || is_sub_path(from, to);
}

bool same_root_path(const path& a, const path& b, std::error_code& ec) {
  ec.clear();
  return a.root_path().compare(b.root_path()) == 0;
}

} // namespace quorvan::filesystem
