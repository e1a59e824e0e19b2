/*
 * Supplies the helpers the program's entry point needs around the interpreter.
 * SFilterInterpreterArguments strips options meant for the process before the interpreter parses
 * the command line. SPackagePathList gives the package folders to put on sys.path, which depend on
 * the layout. SUsageText and SRunCatchingErrors cover bad invocation and any exception that
 * escapes, turning the latter into a message on stderr and exit code 1.
 */
#include <boost/python.hpp>

#include "AppHalvex/ProgramEntry.h"

#include "Kestos/errors/TException.h"

#include "Kestos/text/WideText.h"
#include "quorvan/filesystem/BoostInterop.h"
#include "quorvan/filesystem/ListDirectory.h"
#include "quorvan/filesystem/Operations.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <system_error>

namespace {

constexpr const char* kCrashpadFdArgument = "--crashpad-fd";
constexpr const char* kDevelopmentPackageFolder = "../../AppHalvex/Python";
constexpr const char* kInstalledPackageFolder = "Python2/qvn.halvex";

// A failed status call counts as not a directory, so unreadable entries are skipped rather than
// reported.
bool IsDirectoryFilter(const quorvan::filesystem::path& path) {
  std::error_code ec;
  const quorvan::filesystem::file_status status = quorvan::filesystem::status(path, ec);
  return !ec && quorvan::filesystem::to_boost_file_status(status).type() ==
                    boost::filesystem::directory_file;
}

} // namespace

std::vector<std::string> SFilterInterpreterArguments(int argc, const char16_t* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc;) {
    std::string text = SWideToMultiByte(argv[i], kAnsiCodePage);
    // The option and its value are both dropped: {prog, --crashpad-fd, 7, x} gives {prog, x}. When
    // it is the last argument, with no value after it, it is kept.
    if (text == kCrashpadFdArgument && i + 1 < argc) {
      i += 2;
      continue;
    }
    arguments.push_back(std::move(text));
    ++i;
  }
  return arguments;
}

void CollectSubdirectories(const quorvan::filesystem::path& folder,
                           std::vector<std::string>& subfolders) {
  if (folder.empty())
    return;
  std::error_code ec; // a listing that fails returns nothing
  const std::vector<quorvan::filesystem::directory_entry> entries =
      quorvan::filesystem::list_directory(folder, quorvan::filesystem::list_options::none,
                                          quorvan::filesystem::kListIterationOptions,
                                          &IsDirectoryFilter, ec);
  for (const quorvan::filesystem::directory_entry& entry : entries)
    subfolders.push_back((folder / entry.path().filename()).string());
}

std::vector<std::string> SPackagePathList(bool developmentLayout,
                                          const quorvan::filesystem::path& resourcesFolder) {
  std::vector<std::string> paths;
  // The development layout lists every subfolder of the normalised
  // resources/../../AppHalvex/Python. The installed layout adds one fixed folder without checking
  // that it exists.
  if (developmentLayout) {
    CollectSubdirectories(
        quorvan::filesystem::normalize(resourcesFolder /
                                       quorvan::filesystem::path(kDevelopmentPackageFolder)),
        paths);
  } else {
    paths.push_back(
        (resourcesFolder / quorvan::filesystem::path(kInstalledPackageFolder)).string());
  }
  return paths;
}

std::string SUsageText(const char16_t* programPath) {
  return "Usage: \n\"" + SWideToMultiByte(programPath, kAnsiCodePage) +
         "\" (python interpeter arguments) [arg1] [arg2] ... \n";
}

int SRunCatchingErrors(const std::function<int()>& body) {
  try {
    return body();
  } catch (const boost::python::error_already_set&) {
    // With an interpreter running and an error pending, CPython prints the traceback itself;
    // otherwise only a short line is written.
    if (Py_IsInitialized() && PyErr_Occurred())
      PyErr_Print();
    else
      std::cerr << "halvex: Python error\n";
  } catch (const TBaseException& error) {
    std::cerr << "halvex: " << error.GetMessageUtf8() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "halvex: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "halvex: unknown error\n";
  }
  // Reached only when an exception was caught; otherwise the body's own result is returned.
  return 1;
}
