/*
 * Sets up the quorvan logging backend in two stages. SConfigureEarlyLogging sends lines only to
 * the shared in-memory log. Later, SStartLogging sets the file, level, syslog, channels and
 * categories from program options, the environment and the loaded options, then writes a banner
 * and replays the stored lines. The option look-ups here return nothing until
 * LOptionsHelper::LoadOptions has run, so log.* and LogFilesDir count only if loading came first.
 */
#include "Kestos/diagnostics/LogSetup.h"

#include "Kestos/diagnostics/LogLineOpeners.h"
#include "Kestos/diagnostics/MemoryLog.h"
#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/diagnostics/ProgramOptions.h"
#include "Kestos/environment/AppPaths.h"
#include "Kestos/values/TAppInfo.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LogBackend.h"
#include "quorvan/logging/LogCategories.h"

#include <string_view>
#include <system_error>

namespace po = boost::program_options;
using namespace quorvan::logging;

namespace {

constexpr const char* kBannerRule = "#######################################";

std::string RawOptionValue(const char* name) {
  const LOptionsHelper::TOption* option = LOptionsHelper::FindLoadedOption(name);
  return option ? option->mRawValue : std::string();
}

bool IsOptionPresent(const char* name) {
  return LOptionsHelper::FindLoadedOption(name) != nullptr;
}

void ConfigureChannel(const char* name, bool defaultSinks, Level level, bool toSyslog) {
  applyItems(
      name,
      {{kDefaultSinks, defaultSinks}, {kLevel, static_cast<int>(level)}, {kSystemLog, toSyslog}});
}

std::string_view WithoutTrailingBlanks(std::string_view line) {
  const std::size_t end = line.find_last_not_of(" \n\r\t");
  // Example: "done \r\n" becomes "done", and a line made only of blanks becomes empty.
  return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

} // namespace

void SConfigureEarlyLogging() {
  const std::shared_ptr<ILogLines> receiver = SGetMemoryLog();
  configure({{kReceiver, receiver}, {kDefaultSinks, false}, {kPattern, std::string("%v")}});
}

quorvan::filesystem::path SLogFilePath(const quorvan::filesystem::path& defaultFolder,
                                       const quorvan::filesystem::path& fileName) {
  // LogFilesDir replaces defaultFolder. Given as "-LogFilesDir" with no value, its raw value is
  // empty, so the result is an empty path, the same as with an empty defaultFolder.
  const LOptionsHelper::TOption* option = LOptionsHelper::FindLoadedOption("LogFilesDir");
  const quorvan::filesystem::path folder =
      option ? quorvan::filesystem::path(option->mRawValue) : defaultFolder;
  // A bare file name would put the log into whatever the current folder is.
  if (folder.empty())
    return {};
  return folder / fileName;
}

bool SIsDevelopmentTree() {
  return !SFindDevelopmentRoot(SExecutablePath()).empty();
}

void SConfigureLoggingFromOptions(const po::variables_map& options,
                                  const quorvan::filesystem::path& logFile) {
  if (!logFile.empty()) {
    std::error_code ignored;
    // A failure here is ignored, so logging is still configured.
    quorvan::filesystem::create_directories(logFile.parent_path(), ignored);
  }

  // Only presence is tested, so "-log.ToSyslog=false" still turns syslog on.
  const bool toSyslog = IsOptionPresent("log.ToSyslog");
  const bool toStdout = IsOptionPresent("log.ToStdout");
  // An invalid word in a higher source lets a lower one count.
  const Level level = levelFromWords(
      {levelFromProgramOptions(options), levelFromEnvironment(), RawOptionValue("log.level")});
  configure({{kLogFile, logFile.string()},
             {kDefaultSinks, toStdout},
             {kLevel, static_cast<int>(level)},
             {kSystemLog, toSyslog}});

  const bool developmentTree = SIsDevelopmentTree();
  // In a development tree, the dev channel uses the default sinks at debug level. Elsewhere it
  // uses them only with log.ToStdout, and at info level.
  ConfigureChannel("dev", developmentTree || toStdout, developmentTree ? Level::debug : Level::info,
                   toSyslog);
  ConfigureChannel("failure", true, Level::debug, toSyslog);

  // The first non-empty source wins, even when it is malformed.
  configureCategories(
      parseFirstCategories({categoriesFromProgramOptions(options), categoriesFromEnvironment(),
                            RawOptionValue("log.categories")}));
}

void SReplayEarlyLogLines() {
  // TakeLines empties the memory log, so each early line is replayed once only.
  for (const std::string& line : SGetMemoryLog()->TakeLines())
    SOpenUncondInfoLine() << WithoutTrailingBlanks(line);
}

void SStartLogging(const po::variables_map& options, const quorvan::filesystem::path& logFile) {
  // Configuring first sends the banner and the replayed lines to the final sinks. As a result, the
  // early lines appear after the banner.
  SConfigureLoggingFromOptions(options, logFile);
  SOpenUncondInfoLine() << kBannerRule;
  SOpenUncondInfoLine() << "Started: " << SGetFullVersionText();
  SOpenUncondInfoLine() << kBannerRule;
  SReplayEarlyLogLines();
}

void SStartLoggingFromArguments(const std::vector<std::string>& arguments,
                                const quorvan::filesystem::path& logFile) {
  SStartLogging(SParseProgramOptions(arguments, programOptions(), std::string()), logFile);
}
