#include "Kestos/files/TStringPathConversions.h"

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
  const std::u16string drive = components.front().ToWString();
  // Only a drive root: splitting never yields anything else first, and a
  // third unit other than a separator would be lost.
  if (drive.size() != 3 || drive[1] != u':' || (drive[2] != u'\\' && drive[2] != u'/'))
    return {};
  path result(drive.substr(0, 2) + u"/");
  for (std::size_t i = 1; i < components.size(); ++i)
    result /= path(components[i].ToWString());
  return result;
}

} // namespace quorvan::filesystem
