//===- LogBackend.cpp - Loggers from configuration ------------------------===//

#include "quorvan/logging/LogBackend.h"

#include "DebuggerOutputSink.h"
#include "DefaultSetup.h"
#include "quorvan/logging/CaptureLinesSink.h"
#include "quorvan/logging/ChannelNames.h"
#include "quorvan/logging/Level.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/string/UnicodeConversion.h"

#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <sys/stat.h>

#include <iostream>
#include <stdexcept>

namespace quorvan::logging {

namespace {

// estd::get throws when the value holds a different alternative than the field's type, so one
// mistyped item stops compileConfiguration.
template <class T> void take(const ConfigValue& value, T& field) {
  field = estd::get<T>(value);
}

// Copies one item's value into its field. A later item with the same key overwrites an earlier
// one.
void applyItem(const ConfigItem& item, Configuration& c) {
  switch (item.key) {
  case kLogFile:
    return take(item.value, c.logFile);
  case kDefaultSinks:
    return take(item.value, c.defaultSinks);
  case kStandardError:
    return take(item.value, c.standardError);
  case kSystemLog:
    return take(item.value, c.systemLog);
  case kLevel:
    return take(item.value, c.level);
  case kEmptyOnOpen:
    return take(item.value, c.emptyOnOpen);
  case kLargestKeptSize:
    return take(item.value, c.largestKeptSize);
  case kPattern:
    return take(item.value, c.pattern);
  case kUseCurrentLogFile:
    return take(item.value, c.useCurrentLogFile);
  case kStream:
    return take(item.value, c.stream);
  case kReceiver:
    return take(item.value, c.receiver);
  default:
    return; // unknown keys are ignored
  }
}

// Copied under the names mutex, because configureDefaultChannels writes the name under the same
// lock.
std::string currentLogFile() {
  ChannelNames& names = channelNames();
  const std::lock_guard<std::mutex> lock(names.mutex);
  return names.currentLogFile;
}

// File names are UTF-8 inside and reach the system as they are; a name that
// is not UTF-8 is refused before the file is touched.
void requireUtf8(const std::string& file) {
  if (!quorvan::string::is_valid_utf8(file))
    throw std::range_error("log file name is not valid UTF-8: " + file);
}

} // namespace

// Starts from a default Configuration, so an empty list gives the defaults.
Configuration compileConfiguration(const std::vector<ConfigItem>& items) {
  Configuration c;
  for (const ConfigItem& item : items)
    applyItem(item, c);
  return c;
}

void configure(const std::vector<ConfigItem>& items) {
  configureDefaultChannels(compileConfiguration(items));
}

void configureDefaultChannels(const Configuration& c) {
  requireUtf8(c.logFile); // before anything changes
  // Marks the default set-up as done without running it. A later lineFactory() or
  // applyConfiguration then does not replace these loggers with the standard-output defaults.
  std::call_once(defaultSetupFlag(), [] {});
  const int level = toSpdlogLevel(c.level);
  ChannelNames& names = channelNames();
  {
    const std::lock_guard<std::mutex> lock(names.mutex);
    names.currentLogFile = c.logFile;
  }
  // Creates or reuses the shared file sink. An empty name skips this step, and a failed open makes
  // configureLogger report the file as unknown.
  obtainFileSink(c.logFile, c.emptyOnOpen, c.largestKeptSize);
  for (const std::string* name : {&names.defaultChannel, &names.unconditionalChannel})
    configureLogger(*name, c, level, c.logFile);
  // Trace lines go to the default sinks too, never to standard error.
  Configuration trace = c;
  trace.defaultSinks = true;
  trace.standardError = false;
  trace.systemLog = false;
  // The trace channel always runs at trace level and writes to the same file as the default
  // channels.
  configureLogger(names.traceChannel, trace, kSpdlogTrace, c.logFile);
  // From here on, lines go straight to the named channel, without routing to the default channel.
  lineFactory().exchange(&openLineOn);
}

void applyConfiguration(const std::string& name, const Configuration& c) {
  // Makes sure the three standard channels exist before a category is added, unless configure has
  // already run.
  std::call_once(defaultSetupFlag(), configureDefaultLoggers);
  std::string fileSinkName;
  // A named file takes priority. useCurrentLogFile reuses the file from the last
  // configureDefaultChannels, which is empty if it has not run.
  if (!c.logFile.empty()) {
    obtainFileSink(c.logFile, c.emptyOnOpen, c.largestKeptSize);
    fileSinkName = c.logFile;
  } else if (c.useCurrentLogFile) {
    fileSinkName = currentLogFile();
  }
  configureLogger(name, c, toSpdlogLevel(c.level), fileSinkName);
}

void configureLogger(const std::string& name, const Configuration& c, int spdlogLevel,
                     const std::string& fileSinkName) {
  // Any logger with this name is dropped first, and the earlier drop keeps the name free for
  // register_logger. At off the channel stays unregistered, so openLineOn finds no logger for it.
  spdlog::drop(name);
  noteChannelLevel(name, spdlogLevel);
  if (spdlogLevel == kSpdlogOff)
    return;

  std::vector<spdlog::sink_ptr> sinks;
  // The shared default list is copied, so the sinks added below leave it unchanged.
  if (c.defaultSinks)
    sinks = logging::defaultSinks();
  if (c.standardError)
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  if (!fileSinkName.empty()) {
    // Only sinks already made by obtainFileSink are found. An unknown name is reported on
    // std::clog, and the logger is built without that sink.
    if (auto file = findFileSink(fileSinkName))
      sinks.push_back(std::move(file));
    else
      std::clog << "ERROR: unknown file sink (" << fileSinkName << ")" << std::endl;
  }
  // The ostream sink keeps a reference to the stream, so the stream must outlive the logger.
  if (c.stream)
    sinks.push_back(
        std::make_shared<spdlog::sinks::ostream_sink_mt>(*c.stream, /*force_flush=*/false));
  if (c.receiver)
    sinks.push_back(std::make_shared<CaptureLinesSink>(c.receiver));

  // Fully set up before it is registered, so no line sees it half made.
  auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
  logger->set_level(static_cast<spdlog::level::level_enum>(spdlogLevel));
  // Each logger gets its own formatter, which uses local time and ends every line with "\n".
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      c.pattern, spdlog::pattern_time_type::local, "\n"));
  // Trace is the lowest level, so every line is flushed as soon as it is written.
  logger->flush_on(spdlog::level::trace);
  spdlog::register_logger(std::move(logger));
}

std::shared_ptr<spdlog::sinks::basic_file_sink_mt>
obtainFileSink(const std::string& file, bool emptyOnOpen, std::uint64_t largestKeptSize) {
  if (file.empty())
    return nullptr;
  // The lookup and the insertion happen under one lock, so two callers asking for the same file
  // share one sink.
  ChannelNames& names = channelNames();
  const std::lock_guard<std::mutex> lock(names.mutex);
  if (auto found = names.fileSinks.find(file); found != names.fileSinks.end())
    return found->second;
  // Checked here as well, because applyConfiguration reaches this without going through
  // configureDefaultChannels.
  requireUtf8(file);
  try {
    // prepareLogFile does any emptying first, so the sink itself always appends.
    prepareLogFile(file, emptyOnOpen, largestKeptSize);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file, /*truncate=*/false);
    names.fileSinks.emplace(file, sink);
    return sink;
  } catch (const spdlog::spdlog_ex&) {
    return nullptr; // loggers naming the file report it as unknown
  }
}

std::shared_ptr<spdlog::sinks::basic_file_sink_mt> findFileSink(const std::string& file) {
  ChannelNames& names = channelNames();
  const std::lock_guard<std::mutex> lock(names.mutex);
  const auto found = names.fileSinks.find(file);
  return found == names.fileSinks.end() ? nullptr : found->second;
}

// Example: with emptyOnOpen false and largestKeptSize 1000, a 1500-byte file is emptied and an
// 800-byte file is kept. With emptyOnOpen false and a size of 0, nothing is done.
void prepareLogFile(const std::string& file, bool emptyOnOpen, std::uint64_t largestKeptSize) {
  if (!emptyOnOpen && largestKeptSize == 0)
    return;
  struct stat attributes;
  // A file that does not exist yet is left for the sink to create.
  if (::stat(file.c_str(), &attributes) != 0)
    return;
  spdlog::details::file_helper helper;
  helper.open(file, /*truncate=*/false);
  if (emptyOnOpen || helper.size() > largestKeptSize)
    helper.reopen(/*truncate=*/true);
  helper.close();
}

const std::vector<spdlog::sink_ptr>& defaultSinks() {
  // Built once. The debugger check happens only on this first call, so a debugger attached later
  // gets no DebuggerOutputSink in these sinks.
  static const std::vector<spdlog::sink_ptr> sinks = [] {
    std::vector<spdlog::sink_ptr> list{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
    if (isDebuggerAttached())
      list.push_back(std::make_shared<DebuggerOutputSink>());
    return list;
  }();
  return sinks;
}

} // namespace quorvan::logging
