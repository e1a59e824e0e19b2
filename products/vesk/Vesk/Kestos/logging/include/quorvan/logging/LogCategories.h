//===- LogCategories.h - Categories and levels ------------------*- C++ -*-===//
//
// Reads the texts that select the global level and the log categories (the
// command-line options "log.level" and "log.categories", the environment
// variables "QVN_LOG_LEVEL" and "QVN_LOG_CATEGORIES"), parses the category
// language and configures one logger per category.
//
// A category specification is a list of items separated by ","; each item is
// a name, optionally "=" with an optional "+" and a level word, optionally
// ">" and a target: "[1]" (standard output), "[2]" (standard error),
// "SYSLOG" or a log file name. A "+" before the name or the level word adds
// standard output. Items that do not follow this form are skipped.
//
// Thread-safety: parsing is reentrant; configuring follows LogBackend.h.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_LOGCATEGORIES_H
#define QUORVAN_LOGGING_LOGCATEGORIES_H

#include "quorvan/logging/Level.h"
#include "quorvan/logging/LogBackend.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::logging {

struct Category {
  std::string name;           ///< Without a leading "+".
  std::string file;           ///< The target when it is a file name.
  bool defaultSinks = false;  ///< "+" given, or the target "[1]".
  bool standardError = false; ///< The target "[2]".
  bool systemLog = false;     ///< The target "SYSLOG".
  Level level = Level::info;
};

/// "debug", "info", "warn", "warning", "error" or "off", case-sensitive.
std::optional<Level> parseLevel(std::string_view word);

/// The level of the first level word in \p words; info when there is none.
Level levelFromWords(const std::vector<std::string>& words);

/// The value of "log.level", or empty. Throws boost::bad_any_cast when the
/// value is not text.
std::string levelFromProgramOptions(const boost::program_options::variables_map& options);

/// The value of "log.categories", or empty; as levelFromProgramOptions.
std::string categoriesFromProgramOptions(const boost::program_options::variables_map& options);

/// "QVN_LOG_LEVEL", empty when not set.
std::string levelFromEnvironment();

/// "QVN_LOG_CATEGORIES", empty when not set.
std::string categoriesFromEnvironment();

/// "Logging options": "log.level" and "log.categories", each taking text.
boost::program_options::options_description programOptions();

/// The categories of \p categoryList in item order.
std::vector<Category> parseCategories(std::string_view categoryList);

/// The categories of the first non-empty specification; none when all are
/// empty.
std::vector<Category> parseFirstCategories(const std::vector<std::string>& specs);

/// Configures one logger per category, in order.
void configureCategories(const std::vector<Category>& categories);

/// Compiles \p items and applies them to \p channel.
void applyItems(const std::string& channel, const std::vector<ConfigItem>& items);

} // namespace quorvan::logging

#endif // QUORVAN_LOGGING_LOGCATEGORIES_H
