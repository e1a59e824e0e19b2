/*
 * Tests the category language and where its text comes from. parseLevel and levelFromWords read
 * level words, and parseCategories splits a comma list into Category records. The program-option
 * and environment getters return raw specification text, and configureCategories turns each
 * category into an spdlog logger. Expected and summary reduce a Category to the fields compared
 * here, and operator<< makes failures readable.
 */
#include "quorvan/logging/LogCategories.h"

#include "quorvan/logging/ChannelNames.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/testing/LogTestSupport.h"

#include <boost/program_options.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <sstream>

using namespace quorvan::logging;
namespace po = boost::program_options;

namespace {

struct Expected {
  std::string name;
  std::string file;
  bool defaultSinks;
  bool standardError;
  bool systemLog;
  Level level;
};

std::vector<Expected> summary(const std::vector<Category>& categories) {
  std::vector<Expected> out;
  for (const Category& c : categories)
    out.push_back({c.name, c.file, c.defaultSinks, c.standardError, c.systemLog, c.level});
  return out;
}

// Field-by-field equality lets EXPECT_EQ compare whole vectors of Expected.
bool operator==(const Expected& a, const Expected& b) {
  return a.name == b.name && a.file == b.file && a.defaultSinks == b.defaultSinks &&
         a.standardError == b.standardError && a.systemLog == b.systemLog && a.level == b.level;
}

std::ostream& operator<<(std::ostream& os, const Expected& e) {
  return os << "{" << e.name << ", " << e.file << ", " << e.defaultSinks << e.standardError
            << e.systemLog << ", " << static_cast<int>(e.level) << "}";
}

// Only exact lowercase words are taken, with "warning" as an alias of warn. Capitals, an empty
// word, an unknown word or a trailing space all give nullopt.
TEST(LogCategoriesTest, LevelWordsAreCaseSensitive) {
  const std::pair<const char*, std::optional<Level>> cases[] = {
      {"debug", Level::debug},  {"info", Level::info},   {"warn", Level::warn},
      {"warning", Level::warn}, {"error", Level::error}, {"off", Level::off},
      {"Info", std::nullopt},   {"", std::nullopt},      {"verbose", std::nullopt},
      {"info ", std::nullopt},
  };
  for (const auto& [word, level] : cases)
    EXPECT_EQ(parseLevel(word), level) << word;

  // The first word that parses wins: "Info" and "" fail, so "warning" beats the later "debug".
  // With no valid word, or no words at all, the result is info.
  EXPECT_EQ(levelFromWords({"Info", "", "warning", "debug"}), Level::warn);
  EXPECT_EQ(levelFromWords({"loud"}), Level::info);
  EXPECT_EQ(levelFromWords({}), Level::info);
}

// A '+' before the name or the level selects the default sinks. The targets [1] and [2] select the
// default sinks and standard error, SYSLOG selects the system log, and any other target is a file
// name taken verbatim after the first '>'. Names keep their spaces and empty items are skipped. A
// bad item drops only itself, which is why the last case keeps "ok".
TEST(LogCategoriesTest, ParsesTheCategoryLanguage) {
  const Level info = Level::info, debug = Level::debug, warn = Level::warn;
  const std::pair<const char*, std::vector<Expected>> cases[] = {
      {"dev", {{"dev", "", false, false, false, info}}},
      {"+dev=debug", {{"dev", "", true, false, false, debug}}},
      {"dev=+debug", {{"dev", "", true, false, false, debug}}},
      {"dev=warning", {{"dev", "", false, false, false, warn}}},
      {"dev=warn", {{"dev", "", false, false, false, warn}}},
      {"dev=off", {{"dev", "", false, false, false, Level::off}}},
      {"dev>[1]", {{"dev", "", true, false, false, info}}},
      {"dev>[2]", {{"dev", "", false, true, false, info}}},
      {"dev>SYSLOG", {{"dev", "", false, false, true, info}}},
      {"FileSystem=debug>fs.log", {{"FileSystem", "fs.log", false, false, false, debug}}},
      {"a,,b", {{"a", "", false, false, false, info}, {"b", "", false, false, false, info}}},
      {"dev, fs", {{"dev", "", false, false, false, info}, {" fs", "", false, false, false, info}}},
      {"dev>a=b", {{"dev", "a=b", false, false, false, info}}},
      {"dev>>x", {{"dev", ">x", false, false, false, info}}},
      {"++dev=+error>[2]", {{"+dev", "", true, true, false, Level::error}}},
      {"", {}},
      {",", {}},
      {"=debug,dev=verbose,dev>,dev=,dev=Info,dev=debug>,x>a\nb,ok",
       {{"ok", "", false, false, false, info}}},
  };
  for (const auto& [categoryList, expected] : cases)
    EXPECT_EQ(summary(parseCategories(categoryList)), expected) << categoryList;
}

// Whether an item is taken, as the item's regular expression
// ([^>=]+)(=\+?(error|warn|warning|info|debug|off))?(>.+)? decides it with
// ECMAScript rules ('.' takes neither '\n' nor '\r').
TEST(LogCategoriesTest, TakesExactlyTheItemsOfTheGrammar) {
  // Each case is a single item, so a result size of 0 or 1 says whether the grammar took it. A
  // newline inside the name is accepted because the name class excludes only '>' and '='. A '\r'
  // or '\n' after '>' fails because '.' rejects it.
  const std::pair<const char*, bool> cases[] = {
      {"a", true},
      {"a=", false},
      {"a=+", false},
      {"a=++info", false},
      {"a=infox", false},
      {"a=info>", false},
      {"a=info>x", true},
      {"a=warnin", false},
      {"a=warning>", false},
      {"a==info", false},
      {"a>", false},
      {"a>x", true},
      {"a>\r", false},
      {"a>x\ny", false},
      {"a\n=off", true},
      {"\xC3\xA9=off", true},
      {"+", true},
      {"+=info", true},
      {"a=off>>", true},
      {"a>=info", true},
      {"a=error>[1]", true},
      {"a=debug=debug", false},
      {">x", false},
      {"=", false},
      {"a b=info>c d", true},
      {"a>\x01", true},
      {"a\r", true},
      {"a>x\r", false},
  };
  for (const auto& [item, taken] : cases)
    EXPECT_EQ(parseCategories(item).size(), taken ? 1u : 0u) << item;
}

// Items with 200000-character names and targets still parse in full, both with a level and target
// and as a bare name.
TEST(LogCategoriesTest, VeryLongItemsParse) {
  const std::string name(200000, 'n');
  const std::string target(200000, 't');
  const auto categories = parseCategories(name + "=debug>" + target + "," + name);
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0].file, target);
  EXPECT_EQ(categories[1].name, name);
}

// Empty strings are skipped, and only the first non-empty string is parsed.
TEST(LogCategoriesTest, FirstNonEmptySpecificationWins) {
  EXPECT_EQ(summary(parseFirstCategories({"", "x=error", "y"})),
            (std::vector<Expected>{{"x", "", false, false, false, Level::error}}));
  EXPECT_TRUE(parseFirstCategories({"", ""}).empty());
  EXPECT_TRUE(parseFirstCategories({}).empty());
  // A specification without valid items still wins over later ones.
  EXPECT_TRUE(parseFirstCategories({"=", "y"}).empty());
}

// The help text starts with the "Logging options:" caption, and both getters return the given text
// unchanged. An unset option gives "". A value stored with another type throws bad_any_cast
// instead of being converted.
TEST(LogCategoriesTest, ProgramOptions) {
  const po::options_description description = programOptions();
  std::ostringstream help;
  help << description;
  EXPECT_EQ(help.str().rfind("Logging options:\n", 0), 0u) << help.str();
  EXPECT_EQ(description.find("log.level", false).description(),
            "Sets the log-level.  Possible values are: debug, info, warn, "
            "error, off");
  EXPECT_EQ(description.find("log.categories", false).description(),
            "Configuration of additional logging categories");

  // Covers both the --key=value form and the key and value as separate arguments.
  const char* argv[] = {"halvex", "--log.level=debug", "--log.categories", "dev=warn,fs"};
  po::variables_map given;
  po::store(po::parse_command_line(4, argv, description), given);
  EXPECT_EQ(levelFromProgramOptions(given), "debug");
  EXPECT_EQ(categoriesFromProgramOptions(given), "dev=warn,fs");

  po::variables_map none;
  EXPECT_EQ(levelFromProgramOptions(none), "");
  EXPECT_EQ(categoriesFromProgramOptions(none), "");

  po::variables_map wrong;
  wrong.insert({"log.level", po::variable_value(boost::any(5), false)});
  EXPECT_THROW(levelFromProgramOptions(wrong), boost::bad_any_cast);
}

TEST(LogCategoriesTest, EnvironmentVariables) {
  // With both variables unset the readers return "". After Set they return the text verbatim.
  logtest::ScopedVariable level("QVN_LOG_LEVEL", nullptr);
  logtest::ScopedVariable categories("QVN_LOG_CATEGORIES", nullptr);
  EXPECT_EQ(levelFromEnvironment(), "");
  EXPECT_EQ(categoriesFromEnvironment(), "");
  level.Set("warn");
  categories.Set("dev,fs=debug");
  EXPECT_EQ(levelFromEnvironment(), "warn");
  EXPECT_EQ(categoriesFromEnvironment(), "dev,fs=debug");
}

// Each category gets its own logger. Without a target it writes to the current log file, and a '+'
// name uses the default sinks. A file target gets its own file sink, off leaves no logger, and [2]
// leaves err with two sinks.
TEST(LogCategoriesTest, ConfiguresOneLoggerPerCategory) {
  logtest::TempDir dir;
  const std::string current = dir.file("current.log");
  const std::string own = dir.file("fs.log");
  configure({{kLogFile, current}, {kPattern, "%v"}});
  configureCategories(
      parseCategories("dev=warning,+stdout=debug,FileSystem=debug>" + own + ",gone=off,err>[2]"));

  const auto dev = spdlog::get("dev");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->level(), spdlog::level::warn);
  EXPECT_EQ(dev->sinks(), std::vector<spdlog::sink_ptr>{findFileSink(current)});
  EXPECT_EQ(spdlog::get("stdout")->sinks().front(), defaultSinks().front());
  EXPECT_EQ(spdlog::get("FileSystem")->sinks(), std::vector<spdlog::sink_ptr>{findFileSink(own)});
  EXPECT_EQ(spdlog::get("gone"), nullptr);
  EXPECT_EQ(spdlog::get("err")->sinks().size(), 2u);

  openLineAt(Level::warn, "dev") << "dev warn";
  // Info is below dev's warning level, so this line is dropped.
  openLineAt(Level::info, "dev") << "dev info";
  openLineAt(Level::debug, "FileSystem") << "fs debug";
  // gone has no logger, so its line is discarded.
  openLineAt(Level::error, "gone") << "gone";
  // Categories keep the standard pattern.
  EXPECT_EQ(logtest::withoutStamps(logtest::readFile(current)), "<stamp>: warning: dev warn\n");
  EXPECT_EQ(logtest::withoutStamps(logtest::readFile(own)), "<stamp>: debug: fs debug\n");

  // Configuring again replaces the logger.
  configureCategories(parseCategories("dev=off"));
  EXPECT_EQ(spdlog::get("dev"), nullptr);
}

} // namespace
