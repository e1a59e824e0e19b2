// The log set-up: decides where log lines go and at which level, from the
// command line ("--log.level", "--log.categories"), the environment
// ("QVN_LOG_LEVEL", "QVN_LOG_CATEGORIES") and the debug options, in that
// order of priority. From static initialisation on every line is kept in
// memory (MemoryLog.h); SStartLogging writes those lines behind its start
// banner once the log file is configured.
//
// Thread-safety: the set-up runs on the main thread at start-up while other
// threads may log; the back end's own locking applies.
#pragma once

#include "quorvan/filesystem/Path.h"

#include <boost/program_options/variables_map.hpp>

#include <string>
#include <vector>

// Sends every line, formatted as its bare message, to MemoryLog and nowhere
// else. Runs once during static initialisation of a program that calls
// SUseEarlyLogging.
void SConfigureEarlyLogging();

// True once the static-initialisation step has run SConfigureEarlyLogging.
// The program's entry calls it: the step lives in a library object that is
// linked only into programs that name it, so that test programs keep the
// logging back end's default set-up.
bool SUseEarlyLogging();

// The debug option "LogFilesDir" (its raw value) joined with \p fileName when
// the option is found, else \p defaultFolder joined with \p fileName. Empty,
// meaning no log file, when that folder is empty.
quorvan::filesystem::path SLogFilePath(const quorvan::filesystem::path& defaultFolder,
                                       const quorvan::filesystem::path& fileName);

// Configures the log (SConfigureLoggingFromOptions), writes the start banner
// and replays the lines kept so far.
void SStartLogging(const boost::program_options::variables_map& options,
                   const quorvan::filesystem::path& logFile);

// Creates the log file's folder, configures the standard channels with the
// file and the chosen level, the channels "dev" and "failure", and the
// categories.
void SConfigureLoggingFromOptions(const boost::program_options::variables_map& options,
                                  const quorvan::filesystem::path& logFile);

// Writes the lines MemoryLog kept, trailing blanks and line ends removed, at
// info level on "uncond-default".
void SReplayEarlyLogLines();

// True when a development checkout holds the running executable.
bool SIsDevelopmentTree();

// Parses \p arguments (program name first) against the logging options and
// starts logging with \p logFile.
void SStartLoggingFromArguments(const std::vector<std::string>& arguments,
                                const quorvan::filesystem::path& logFile);
