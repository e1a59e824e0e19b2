// The program's command line as options: the options a description names
// are taken, every other argument (an option meant for the interpreter, a
// script path) is tolerated. Long option names must be given in full; a
// prefix of one is another program's option, not an abbreviation.
//
// Thread-safety: reentrant, except for the error path, which ends the
// process.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <string>
#include <vector>

// \p arguments without its first element (the program name).
std::vector<std::string> SDropFirstArgument(const std::vector<std::string>& arguments);

// Parses \p arguments (program name first) against \p description and
// returns the stored and notified values. A parse error writes "Error: ",
// the message, "Available options:" and the description to the trace output
// and ends the process with exit code 1. \p caption is passed empty by this
// program and is not used.
boost::program_options::variables_map
SParseProgramOptions(const std::vector<std::string>& arguments,
                     const boost::program_options::options_description& description,
                     const std::string& caption);

// The parse step of SParseProgramOptions: drops the program name, parses the
// rest with unknown options allowed, stores into \p values and notifies
// them. Throws boost::program_options::error.
void SStoreProgramOptions(const std::vector<std::string>& arguments,
                          const boost::program_options::options_description& description,
                          boost::program_options::variables_map& values);
