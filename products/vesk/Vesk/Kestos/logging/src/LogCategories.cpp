//===- LogCategories.cpp - Categories and level options -------------------===//

#include "quorvan/logging/LogCategories.h"

#include <boost/program_options/value_semantic.hpp>

#include <array>
#include <cstdlib>
#include <utility>

namespace po = boost::program_options;

namespace quorvan::logging {

namespace {

// "warn" and "warning" both give Level::warn. parseLevel needs an exact word, and matchItem needs
// the word to be followed by '>' or by the end of the item.
constexpr std::array<std::pair<std::string_view, Level>, 6> kLevelWords{{
    {"debug", Level::debug},
    {"info", Level::info},
    {"warn", Level::warn},
    {"warning", Level::warn},
    {"error", Level::error},
    {"off", Level::off},
}};

struct ItemParts {
  std::string_view name;   // one or more characters other than '>' and '='
  std::string_view level;  // "=" ["+"] level word, or empty
  std::string_view target; // ">" and at least one character, or empty
};

// Matches a whole item against ([^>=]+)(=\+?(error|warn|warning|info|debug|
// off))?(>.+)? with ECMAScript rules ('.' takes no '\n' or '\r'). Written out
// because std::regex recurses per character and overflows the stack on long
// items.
std::optional<ItemParts> matchItem(std::string_view item) {
  // Example: "net=+debug>[2]" splits into the name "net", the level "=+debug" and the target
  // ">[2]".
  ItemParts parts;
  // A leading '>' or '=' gives an empty name, and the item fails.
  const std::size_t nameEnd = std::min(item.find_first_of(">="), item.size());
  if (nameEnd == 0)
    return std::nullopt;
  parts.name = item.substr(0, nameEnd);
  std::string_view rest = item.substr(nameEnd);

  if (rest.starts_with('=')) {
    // An optional '+' after '=' stays in parts.level, and categoryOf reads it as a request for the
    // default sinks.
    const std::size_t wordStart = rest.substr(1).starts_with('+') ? 2 : 1;
    const std::string_view afterSign = rest.substr(wordStart);
    std::size_t levelEnd = 0;
    // A word counts only if it ends the item or is followed by '>', so "=warnx" fails.
    for (const auto& [word, level] : kLevelWords)
      if (afterSign.starts_with(word) &&
          (afterSign.size() == word.size() || afterSign[word.size()] == '>'))
        levelEnd = wordStart + word.size();
    if (levelEnd == 0)
      return std::nullopt;
    parts.level = rest.substr(0, levelEnd);
    rest = rest.substr(levelEnd);
  }

  // Whatever remains starts with '>'. The name stops at '>' or '=', and a level word is accepted
  // only before '>' or the end.
  if (!rest.empty()) {
    // A bare ">", or a target that contains a line break, rejects the whole item.
    if (rest.size() < 2 || rest.find_first_of("\n\r") != std::string_view::npos)
      return std::nullopt;
    parts.target = rest;
  }
  return parts;
}

bool dropLeadingPlus(std::string_view& text) {
  if (!text.starts_with('+'))
    return false;
  text.remove_prefix(1);
  return true;
}

// Target "[1]" adds the default sinks, "[2]" standard error and "SYSLOG" the system log. Any other
// target text names a file, and no target leaves the file empty. A '+' before the name or the
// level word also adds the default sinks. For example, "+db=warn>app.log" gives name "db", level
// warn, the default sinks and file "app.log".
Category categoryOf(const ItemParts& parts) {
  std::string_view name = parts.name;
  // Skips the '=' at the start of parts.level and the '>' at the start of parts.target.
  std::string_view levelText = parts.level.substr(parts.level.empty() ? 0 : 1);
  const std::string_view target = parts.target.substr(parts.target.empty() ? 0 : 1);

  Category category;
  category.defaultSinks = name.starts_with('+') || levelText.starts_with('+') || target == "[1]";
  category.systemLog = target == "SYSLOG";
  category.standardError = target == "[2]";
  if (target != "[1]" && target != "[2]" && target != "SYSLOG")
    category.file = target;
  dropLeadingPlus(levelText);
  dropLeadingPlus(name);
  category.name = name;
  // No level word means info. matchItem accepts only listed words, so the parseLevel result is set
  // whenever levelText is not empty.
  category.level = levelText.empty() ? Level::info : *parseLevel(levelText);
  return category;
}

std::string optionText(const po::variables_map& options, const char* name) {
  // The count check keeps a missing option from reaching as<std::string>(), and a missing option
  // gives an empty string.
  return options.count(name) ? options[name].as<std::string>() : std::string();
}

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives an empty string, the same result as an empty value.
  return value ? value : "";
}

} // namespace

std::optional<Level> parseLevel(std::string_view word) {
  for (const auto& [text, level] : kLevelWords)
    if (word == text)
      return level;
  return std::nullopt;
}

// The first recognised word wins, and unknown words are skipped. For example {"loud", "error",
// "debug"} gives error, and no match gives info.
Level levelFromWords(const std::vector<std::string>& words) {
  for (const std::string& word : words)
    if (const auto level = parseLevel(word))
      return *level;
  return Level::info;
}

std::string levelFromProgramOptions(const po::variables_map& options) {
  return optionText(options, "log.level");
}

std::string categoriesFromProgramOptions(const po::variables_map& options) {
  return optionText(options, "log.categories");
}

std::string levelFromEnvironment() {
  return environmentText("QVN_LOG_LEVEL");
}

std::string categoriesFromEnvironment() {
  return environmentText("QVN_LOG_CATEGORIES");
}

po::options_description programOptions() {
  po::options_description description("Logging options");
  description.add_options()(
      "log.level", po::value<std::string>(),
      "Sets the log-level.  Possible values are: debug, info, warn, error, off")(
      "log.categories", po::value<std::string>(), "Configuration of additional logging categories");
  return description;
}

// Splits at every comma. Items that do not match, including the empty ones from ",," or a trailing
// comma, are dropped without notice.
std::vector<Category> parseCategories(std::string_view categoryList) {
  std::vector<Category> categories;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = categoryList.find(',', start);
    const std::string_view item = categoryList.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (const auto parts = matchItem(item))
      categories.push_back(categoryOf(*parts));
    if (comma == std::string_view::npos)
      return categories;
    start = comma + 1;
  }
}

// Only the first non-empty list is parsed, even if none of its items match.
std::vector<Category> parseFirstCategories(const std::vector<std::string>& categoryLists) {
  for (const std::string& categoryList : categoryLists)
    if (!categoryList.empty())
      return parseCategories(categoryList);
  return {};
}

void configureCategories(const std::vector<Category>& categories) {
  // Each category goes through applyConfiguration. An empty file name leaves logFile empty, and
  // useCurrentLogFile is not set, so that category gets no file sink.
  for (const Category& category : categories)
    applyItems(category.name, {{kDefaultSinks, category.defaultSinks},
                               {kStandardError, category.standardError},
                               {kSystemLog, category.systemLog},
                               {kLevel, static_cast<int>(category.level)},
                               {kLogFile, category.file}});
}

void applyItems(const std::string& channel, const std::vector<ConfigItem>& items) {
  applyConfiguration(channel, compileConfiguration(items));
}

} // namespace quorvan::logging
