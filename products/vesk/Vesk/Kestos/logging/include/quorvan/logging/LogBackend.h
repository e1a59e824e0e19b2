//===- quorvan/logging/LogBackend.h - Loggers from configuration -*- C++ -*-=//
//
// Turns configuration items into named spdlog loggers with their sinks, and
// switches the line factory to routing by channel name. Every logger uses the
// pattern it is given in local time with "\n" as line end and flushes after
// every line; a log file is opened once and shared by every channel naming
// it, and an existing one larger than the kept size starts empty.
//
// Thread-safety: configuration may run while other threads log. The file
// sink table is guarded by the channel-name record's mutex, the logger
// registry by spdlog's, each sink by its own.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_LOGBACKEND_H
#define QUORVAN_LOGGING_LOGBACKEND_H

#include "quorvan/estd/Variant.h"
#include "quorvan/logging/ILogLines.h"

#include <spdlog/common.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quorvan::logging {

/// Keys of configuration items, with the alternative each value must hold.
enum ConfigKey : int {
  kLogFile = 0,           ///< text: log file of the channel (UTF-8)
  kDefaultSinks = 1,      ///< bool: also standard output (and the debugger)
  kStandardError = 2,     ///< bool: also standard error
  kSystemLog = 3,         ///< bool: the system log (carried only)
  kLevel = 4,             ///< int: a Level
  kEmptyOnOpen = 5,       ///< bool: empty an existing log file when opened
  kLargestKeptSize = 6,   ///< uint64: larger existing files are emptied; 0 none
  kPattern = 7,           ///< text: spdlog pattern
  kUseCurrentLogFile = 8, ///< bool: no file of its own: the current one
  kStream = 9,            ///< std::ostream *: also this stream
  kReceiver = 10,         ///< ILogLines: every formatted line
};

using ConfigValue =
    estd::variant<bool, std::uint64_t, int, std::string, std::ostream*, std::shared_ptr<ILogLines>>;

struct ConfigItem {
  int key;
  ConfigValue value;
};

inline constexpr const char* kDefaultPattern = "%Y-%m-%dT%T.%f: %l: %v";
inline constexpr std::uint64_t kDefaultLargestKeptSize = 10485760;

/// The compiled form of a sequence of items, one field per key.
struct Configuration {
  std::string logFile;
  bool defaultSinks = false;
  bool standardError = false;
  bool systemLog = false;
  int level = 2;
  bool emptyOnOpen = false;
  std::uint64_t largestKeptSize = kDefaultLargestKeptSize;
  std::string pattern = kDefaultPattern;
  bool useCurrentLogFile = true;
  std::ostream* stream = nullptr;
  std::shared_ptr<ILogLines> receiver;
};

/// Applies the items in order over the defaults; a later item replaces an
/// earlier one of the same key, keys outside 0 to 10 are ignored. Throws
/// estd::bad_variant_access when a value holds another alternative than its
/// key requires.
Configuration compileConfiguration(const std::vector<ConfigItem>& items);

/// Compiles the items and applies them to the three standard channels.
void configure(const std::vector<ConfigItem>& items);

/// Replaces "default", "uncond-default" and "trace" and swaps the line
/// factory to openLineOn. The default set-up never runs afterwards.
void configureDefaultChannels(const Configuration& configuration);

/// Creates or replaces the logger of one channel.
void applyConfiguration(const std::string& name, const Configuration& configuration);

/// Drops the logger \p name and, unless \p spdlogLevel is off, makes it anew
/// over the sinks \p configuration asks for (default sinks, standard error,
/// stream, receiver) with its pattern, plus the open file sink
/// \p fileSinkName when not empty. The caller resolves the level (spdlog's
/// numbering: the trace channel needs trace) and the file sink (a channel may
/// write to the current log file); the configuration's own level and file
/// fields are not read. systemLog has no effect on this platform.
void configureLogger(const std::string& name, const Configuration& configuration, int spdlogLevel,
                     const std::string& fileSinkName);

/// The sink of an already open file, or a new one appending to it; null
/// for an empty name or a file that cannot be opened. Throws std::range_error
/// when the name is not valid UTF-8.
std::shared_ptr<spdlog::sinks::basic_file_sink_mt>
obtainFileSink(const std::string& file, bool emptyOnOpen, std::uint64_t largestKeptSize);

/// The sink registered under \p file, or null.
std::shared_ptr<spdlog::sinks::basic_file_sink_mt> findFileSink(const std::string& file);

/// Empties an existing file when \p emptyOnOpen is set or when it is larger
/// than a non-zero \p largestKeptSize.
void prepareLogFile(const std::string& file, bool emptyOnOpen, std::uint64_t largestKeptSize);

/// Standard output, then debugger output when a debugger was attached when
/// the list was built.
const std::vector<spdlog::sink_ptr>& defaultSinks();

} // namespace quorvan::logging

#endif // QUORVAN_LOGGING_LOGBACKEND_H
