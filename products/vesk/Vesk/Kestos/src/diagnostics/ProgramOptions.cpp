/*
 * Parses command-line arguments into a boost::program_options variables_map. The first argument is
 * skipped and options that are not described are accepted. On a parse or notify error, the error
 * text and the option descriptions go to the trace output, and SFatalTerminate is called.
 */
#include "Kestos/diagnostics/ProgramOptions.h"

#include "Kestos/errors/FatalError.h"
#include "Kestos/trace/TraceOutput.h"

#include <boost/program_options/parsers.hpp>

#include <sstream>

namespace po = boost::program_options;

std::vector<std::string> SDropFirstArgument(const std::vector<std::string>& arguments) {
  // An empty list gives an empty list, so begin() + 1 is never taken on it.
  if (arguments.empty())
    return {};
  return {arguments.begin() + 1, arguments.end()};
}

void SStoreProgramOptions(const std::vector<std::string>& arguments,
                          const po::options_description& description, po::variables_map& values) {
  // Guessing would read an interpreter option such as "--lo" as an
  // ambiguous abbreviation of ours and end the process.
  const int style = po::command_line_style::default_style & ~po::command_line_style::allow_guessing;
  const po::parsed_options parsed = po::command_line_parser(SDropFirstArgument(arguments))
                                        .options(description)
                                        .style(style)
                                        .allow_unregistered()
                                        .run();
  po::store(parsed, values);
  po::notify(values);
}

po::variables_map SParseProgramOptions(const std::vector<std::string>& arguments,
                                       const po::options_description& description,
                                       const std::string& /*caption*/) {
  po::variables_map values;
  try {
    SStoreProgramOptions(arguments, description, values);
  } catch (const po::error& error) {
    std::ostringstream text;
    text << "Error: " << error.what() << "\n"
         << "Available options:"
         << "\n"
         << description;
    STraceWriteLine(text.str().c_str());
    SFatalTerminate();
  }
  return values;
}
