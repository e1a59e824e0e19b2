// The category parser on arbitrary text: every item of a specification is
// taken exactly when it matches the item's regular expression (checked with
// std::regex on short items, which it can take without running out of
// stack), and the parsed fields keep their invariants.

#include "quorvan/logging/LogCategories.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

using namespace quorvan::logging;

namespace {

constexpr std::size_t kLongestCheckedItem = 256;

bool matchesItemGrammar(const std::string& item) {
  static const std::regex grammar(R"(([^>=]+)(=\+?(error|warn|warning|info|debug|off))?(>.+)?)");
  return std::regex_match(item, grammar);
}

void checkCategory(const Category& c) {
  const int level = static_cast<int>(c.level);
  if (level < 0 || level > 4)
    std::abort();
  if (c.file == "[1]" || c.file == "[2]" || c.file == "SYSLOG")
    std::abort();
  if (c.name.find_first_of(">=") != std::string::npos)
    std::abort();
  if (c.standardError + c.systemLog + !c.file.empty() > 1)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view categoryList(reinterpret_cast<const char*>(data), size);
  const std::vector<Category> categories = parseCategories(categoryList);

  std::size_t items = 1, taken = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = categoryList.find(',', start);
    const std::string item(categoryList.substr(start, comma - start));
    if (item.size() <= kLongestCheckedItem) {
      const bool parsed = parseCategories(item).size() == 1;
      if (parsed != matchesItemGrammar(item))
        std::abort();
    }
    taken += parseCategories(item).size();
    if (comma == std::string_view::npos)
      break;
    start = comma + 1;
    ++items;
  }
  if (categories.size() != taken || taken > items)
    std::abort();
  for (const Category& c : categories)
    checkCategory(c);
  return 0;
}
