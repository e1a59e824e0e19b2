/*
 * Tests the logging category language and the entry points that feed it. Covered are the level
 * words, the item form name[=[+]level][>target], agreement with a reference regular expression,
 * very long items, the first-nonempty rule, program options, environment variables, and the
 * loggers left in spdlog's registry. Expected copies the compared fields of a Category, so a whole
 * parse result is checked with one EXPECT_EQ and printed readably on failure. The last test
 * changes global logging configuration and the registry.
 */
#include "quorvan/logging/LogCategories.h"

#include "LogTestSupport.h"
#include "quorvan/logging/ChannelNames.h"
#include "quorvan/logging/LineFactory.h"

#include <boost/program_options.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <regex>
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

// Keeps only the compared fields, in the order of the parse result.
std::vector<Expected> summary(const std::vector<Category> &categories) {
  std::vector<Expected> out;
  for (const Category &c : categories)
    out.push_back({c.name, c.file, c.defaultSinks, c.standardError,
                   c.systemLog, c.level});
  return out;
}

bool operator==(const Expected &a, const Expected &b) {
  return a.name == b.name && a.file == b.file &&
         a.defaultSinks == b.defaultSinks &&
         a.standardError == b.standardError && a.systemLog == b.systemLog &&
         a.level == b.level;
}

// The three flags print run together, so dev with default sinks only shows as "{dev, , 100, 2}".
std::ostream &operator<<(std::ostream &os, const Expected &e) {
  return os << "{" << e.name << ", " << e.file << ", " << e.defaultSinks
            << e.standardError << e.systemLog << ", "
            << static_cast<int>(e.level) << "}";
}

TEST(LogCategoriesTest, LevelWordsAreCaseSensitive) {
  // Words must match exactly: "warning" is an alias for warn, while a capital letter or a trailing
  // space is rejected.
  const std::pair<const char *, std::optional<Level>> cases[] = {
      {"debug", Level::debug}, {"info", Level::info},
      {"warn", Level::warn},   {"warning", Level::warn},
      {"error", Level::error}, {"off", Level::off},
      {"Info", std::nullopt},  {"", std::nullopt},
      {"verbose", std::nullopt}, {"info ", std::nullopt},
  };
  for (const auto &[word, level] : cases)
    EXPECT_EQ(parseLevel(word), level) << word;

  // Unrecognised words are skipped, and with no recognised word, or no words at all, the level is
  // info.
  EXPECT_EQ(levelFromWords({"Info", "", "warning", "debug"}), Level::warn);
  EXPECT_EQ(levelFromWords({"loud"}), Level::info);
  EXPECT_EQ(levelFromWords({}), Level::info);
}

TEST(LogCategoriesTest, ParsesTheCategoryLanguage) {
  const Level info = Level::info, debug = Level::debug, warn = Level::warn;
  // A '+' before the name or after '=' sets default sinks. ">[1]" means default sinks, ">[2]"
  // standard error, ">SYSLOG" the system log, and any other target is a file. Only the first '>'
  // splits, so "dev>>x" targets ">x". Only one leading '+' is taken, so "++dev" names "+dev".
  // Blanks stay in names, empty items are skipped, and invalid items drop out while valid
  // neighbours survive.
  const std::pair<const char *, std::vector<Expected>> cases[] = {
      {"dev", {{"dev", "", false, false, false, info}}},
      {"+dev=debug", {{"dev", "", true, false, false, debug}}},
      {"dev=+debug", {{"dev", "", true, false, false, debug}}},
      {"dev=warning", {{"dev", "", false, false, false, warn}}},
      {"dev=warn", {{"dev", "", false, false, false, warn}}},
      {"dev=off", {{"dev", "", false, false, false, Level::off}}},
      {"dev>[1]", {{"dev", "", true, false, false, info}}},
      {"dev>[2]", {{"dev", "", false, true, false, info}}},
      {"dev>SYSLOG", {{"dev", "", false, false, true, info}}},
      {"FileSystem=debug>fs.log",
       {{"FileSystem", "fs.log", false, false, false, debug}}},
      {"a,,b",
       {{"a", "", false, false, false, info},
        {"b", "", false, false, false, info}}},
      {"dev, fs",
       {{"dev", "", false, false, false, info},
        {" fs", "", false, false, false, info}}},
      {"dev>a=b", {{"dev", "a=b", false, false, false, info}}},
      {"dev>>x", {{"dev", ">x", false, false, false, info}}},
      {"++dev=+error>[2]", {{"+dev", "", true, true, false, Level::error}}},
      {"", {}},
      {",", {}},
      {"=debug,dev=verbose,dev>,dev=,dev=Info,dev=debug>,x>a\nb,ok",
       {{"ok", "", false, false, false, info}}},
  };
  for (const auto &[spec, expected] : cases)
    EXPECT_EQ(summary(parseCategories(spec)), expected) << spec;
}

// The item language is a regular expression; the parser must agree with it
// without recursing per character the way std::regex does.
TEST(LogCategoriesTest, AgreesWithTheItemRegularExpression) {
  // In this expression, a name is one or more characters other than '>' and '='; the level is an
  // optional group with an optional '+'; the target is one or more characters that '.' matches,
  // which excludes line terminators.
  const std::regex item(
      R"(([^>=]+)(=\+?(error|warn|warning|info|debug|off))?(>.+)?)");
  // The cases cover empty names, repeated '=' and '>', partial level words, line terminators in
  // name and target, non-ASCII bytes and embedded blanks.
  const char *const items[] = {
      "a",         "a=",          "a=+",        "a=++info",   "a=infox",
      "a=info>",   "a=info>x",    "a=warnin",   "a=warning>", "a==info",
      "a>",        "a>x",         "a>\r",       "a>x\ny",     "a\n=off",
      "\xC3\xA9=off", "+",        "+=info",     "a=off>>",    "a>=info",
      "a=error>[1]", "a=debug=debug", ">x",     "=",          "a b=info>c d",
  };
  for (const char *text : items) {
    const bool matches = std::regex_match(std::string(text), item);
    // Each item must give exactly one category where the expression matches and none where it does
    // not.
    EXPECT_EQ(parseCategories(text).size(), matches ? 1u : 0u) << text;
  }
}

TEST(LogCategoriesTest, VeryLongItemsParse) {
  // Items of 200000 characters, in both the name and the target, must parse without deep
  // recursion.
  const std::string name(200000, 'n');
  const std::string target(200000, 't');
  const auto categories =
      parseCategories(name + "=debug>" + target + "," + name);
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0].file, target);
  EXPECT_EQ(categories[1].name, name);
}

TEST(LogCategoriesTest, FirstNonEmptySpecificationWins) {
  // Empty specifications are skipped, and the first nonempty one alone is parsed, so "y" is
  // ignored.
  EXPECT_EQ(summary(parseFirstCategories({"", "x=error", "y"})),
            (std::vector<Expected>{{"x", "", false, false, false,
                                    Level::error}}));
  EXPECT_TRUE(parseFirstCategories({"", ""}).empty());
  EXPECT_TRUE(parseFirstCategories({}).empty());
  // A specification without valid items still wins over later ones.
  EXPECT_TRUE(parseFirstCategories({"=", "y"}).empty());
}

TEST(LogCategoriesTest, ProgramOptions) {
  const po::options_description description = programOptions();
  std::ostringstream help;
  help << description;
  // rfind with position 0 checks that the help text begins with the caption.
  EXPECT_EQ(help.str().rfind("Logging options:\n", 0), 0u) << help.str();
  EXPECT_EQ(description.find("log.level", false).description(),
            "Sets the log-level.  Possible values are: debug, info, warn, "
            "error, off");
  EXPECT_EQ(description.find("log.categories", false).description(),
            "Configuration of additional logging categories");

  // The level uses the "--name=value" form and the categories a separate argument, so both
  // spellings are exercised; argc is 4.
  const char *argv[] = {"halvex", "--log.level=debug",
                        "--log.categories", "dev=warn,fs"};
  po::variables_map given;
  po::store(po::parse_command_line(4, argv, description), given);
  EXPECT_EQ(levelFromProgramOptions(given), "debug");
  EXPECT_EQ(categoriesFromProgramOptions(given), "dev=warn,fs");

  po::variables_map none;
  EXPECT_EQ(levelFromProgramOptions(none), "");
  EXPECT_EQ(categoriesFromProgramOptions(none), "");

  po::variables_map wrong;
  // A stored int instead of a string makes the level accessor throw boost::bad_any_cast rather
  // than return a default.
  wrong.insert({"log.level", po::variable_value(boost::any(5), false)});
  EXPECT_THROW(levelFromProgramOptions(wrong), boost::bad_any_cast);
}

// Both variables are cleared first and again at the end, so results do not depend on the outer
// environment or leak into other tests.
TEST(LogCategoriesTest, EnvironmentVariables) {
  ::unsetenv("QVN_LOG_LEVEL");
  ::unsetenv("QVN_LOG_CATEGORIES");
  EXPECT_EQ(levelFromEnvironment(), "");
  EXPECT_EQ(categoriesFromEnvironment(), "");
  ::setenv("QVN_LOG_LEVEL", "warn", 1);
  ::setenv("QVN_LOG_CATEGORIES", "dev,fs=debug", 1);
  EXPECT_EQ(levelFromEnvironment(), "warn");
  EXPECT_EQ(categoriesFromEnvironment(), "dev,fs=debug");
  ::unsetenv("QVN_LOG_LEVEL");
  ::unsetenv("QVN_LOG_CATEGORIES");
}

TEST(LogCategoriesTest, ConfiguresOneLoggerPerCategory) {
  logtest::TempDir dir;
  const std::string current = dir.file("current.log");
  const std::string own = dir.file("fs.log");
  // The main log is configured with pattern "%v", yet category loggers keep the standard pattern,
  // as the stamped lines checked below show.
  configure({{kLogFile, current}, {kPattern, "%v"}});
  configureCategories(parseCategories("dev=warning,+stdout=debug,FileSystem=debug>" +
                                      own + ",gone=off,err>[2]"));

  // With no target, "dev" shares exactly the main log's file sink; "+stdout" starts with the
  // default sinks; a file target gets its own file sink; "off" registers no logger; and "[2]"
  // gives two sinks.
  const auto dev = spdlog::get("dev");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->level(), spdlog::level::warn);
  EXPECT_EQ(dev->sinks(),
            std::vector<spdlog::sink_ptr>{findFileSink(current)});
  EXPECT_EQ(spdlog::get("stdout")->sinks().front(), defaultSinks().front());
  EXPECT_EQ(spdlog::get("FileSystem")->sinks(),
            std::vector<spdlog::sink_ptr>{findFileSink(own)});
  EXPECT_EQ(spdlog::get("gone"), nullptr);
  EXPECT_EQ(spdlog::get("err")->sinks().size(), 2u);

  // Of these four lines, only the warn line for dev and the debug line for FileSystem pass their
  // loggers' levels; "gone" has no logger.
  openLineAt(Level::warn, "dev") << "dev warn";
  openLineAt(Level::info, "dev") << "dev info";
  openLineAt(Level::debug, "FileSystem") << "fs debug";
  openLineAt(Level::error, "gone") << "gone";
  // Categories keep the standard pattern.
  const std::string stamp =
      "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}";
  // current.log must hold only dev's warning line, stamped to microseconds and with the level
  // written as "warning".
  EXPECT_TRUE(std::regex_match(logtest::readFile(current),
                               std::regex(stamp + ": warning: dev warn\n")))
      << logtest::readFile(current);
  EXPECT_TRUE(std::regex_match(logtest::readFile(own),
                               std::regex(stamp + ": debug: fs debug\n")))
      << logtest::readFile(own);

  // Configuring again replaces the logger.
  configureCategories(parseCategories("dev=off"));
  // Setting dev to off removes its logger from the registry.
  EXPECT_EQ(spdlog::get("dev"), nullptr);
}

} // namespace
