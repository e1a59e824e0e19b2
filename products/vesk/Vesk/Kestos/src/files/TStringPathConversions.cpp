#include "Kestos/files/TStringPathConversions.h"

#include "quorvan/filesystem/DiskNames.h"

#include <string_view>

namespace quorvan::filesystem {

path SToPath(const TString& text) {
  return path(text.ToStdWString());
}

std::vector<TString> SPathToComponents(path::iterator begin, path::iterator end) {
  std::vector<TString> components;
  for (auto it = begin; it != end; ++it)
    components.emplace_back(std::u16string_view(it->native()));
  return components;
}

path SPathFromComponents(const std::vector<TString>& components) {
  if (components.empty())
    return {};
  const std::u16string root = components.front().ToWString();
  const auto isSeparator = [](char16_t unit) { return unit == u'\\' || unit == u'/'; };
  // Only a drive root or a lone root directory, as splitting yields them; a
  // third unit other than a separator would be lost.
  path result;
  if (root.size() == 1 && isSeparator(root[0]))
    result = path(u"/");
  else if (root.size() == 3 && root[1] == u':' && isSeparator(root[2]))
    result = path(root.substr(0, 2) + u"/");
  else
    return {};
  for (std::size_t i = 1; i < components.size(); ++i)
    result /= path(components[i].ToWString());
  return result;
}

TString SEscapedPathText(const path& p) {
  return TString::FromUtf8(escape_path(p));
}

} // namespace quorvan::filesystem
