// The scan filter on any path text: the input after its first byte is a
// path in UTF-8 or, unit for unit, in UTF-16 (unpaired surrogates and NULs
// included). The filter never throws, reads the disk only, and never lets
// an excluded name through, whether the item exists or not; the same text
// split at separators, given as components, obeys the same rule.

#include "FuzzSupport.h"
#include "quorvan/vesk_library/ScanFilter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::check;
using quorvan::filesystem::path;

path pathOf(std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
  if (mode & 1)
    return path(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    units.push_back(char16_t(data[i] | data[i + 1] << 8));
  return path(std::move(units));
}

std::vector<TString> componentsOf(const std::u16string& text) {
  std::vector<TString> components;
  std::u16string component;
  for (const char16_t unit : text + u'/') {
    if (unit != u'/' && unit != u'\\') {
      component.push_back(unit);
    } else if (!component.empty()) {
      components.emplace_back(std::u16string_view(component));
      component.clear();
    }
  }
  return components;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t mode = data[0];
  const path p = pathOf(mode, data + 1, size - 1);

  const bool scannable = SIsScannablePath(p);
  if (SHasExcludedPathElement(p))
    check(!scannable);
  SPathHasFolderInfoElement(p);

  const std::vector<TString> components = componentsOf(p.native());
  const bool componentsScannable = SIsScannableComponents(components, (mode & 2) != 0);
  for (const TString& component : components)
    if (SIsExcludedLibraryName(component))
      check(!componentsScannable);
  SIsInRecycleBin(components);
  SHasFolderInfoComponent(components);
  return 0;
}
