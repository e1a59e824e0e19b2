// A test program that runs the interpreter as the program does, with its
// folders and lists given on the command line, so that each test scenario
// gets an interpreter (and a process) of its own:
//
//   halvex_python_probe [--lib DIR] [--site DIR] [--pkg DIR]... [--import M]...
//                       [--release] [--ansi ENCODING] [--add PATH]...
//                       -- <interpreter arguments, program path first>
//
// Debug options are loaded only when VESKDEBUGOPTIONS names a file.
// --add calls AddToSysPath after the initialisers and prints
// "added <stored> <new|same>": whether sys.path was set again.
#include <boost/python.hpp>

#include "AppHalvex/PythonRunner.h"
#include "AppHalvex/PythonSearchPath.h"
#include "AppHalvex/QuorvanHalvexModule.h"
#include "AppHalvex/QuorvanIPCModule.h"
#include "Kestos/diagnostics/OptionsHelper.h"
#include "quorvan/system/AnsiCodePage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> sAdditions;

void AddRequestedPaths() {
  for (const std::string& folder : sAdditions) {
    PyObject* before = PySys_GetObject("path");
    const std::string stored = AddToSysPath(folder);
    const bool changed = PySys_GetObject("path") != before;
    std::printf("added %s %s\n", stored.c_str(), changed ? "new" : "same");
  }
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  TPythonFolders folders;
  folders.developmentLayout = true;
  std::vector<std::string> packages;
  std::vector<std::string> imports;
  std::vector<std::string> arguments;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--release") {
      folders.developmentLayout = false;
      continue;
    }
    ++i;
    if (option == "--lib")
      folders.libFolder = value;
    else if (option == "--site")
      folders.sitePackagesFolder = value;
    else if (option == "--pkg")
      packages.push_back(value);
    else if (option == "--import")
      imports.push_back(value);
    else if (option == "--ansi")
      quorvan::system::SetAnsiCodePage(value);
    else if (option == "--add")
      sAdditions.push_back(value);
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 64;
    }
  }
  for (++i; i < argc; ++i)
    arguments.push_back(argv[i]);
  if (arguments.empty()) {
    std::fprintf(stderr, "no interpreter arguments\n");
    return 64;
  }

  if (std::getenv("VESKDEBUGOPTIONS"))
    LOptionsHelper::LoadOptions();
  SRegisterQuorvanHalvexModule();
  SRegisterQuorvanIPCModule();
  return RunPython(
      {.arguments = arguments,
       .packagePaths = packages,
       .imports = imports,
       .initialisers = {&initQuorvanHalvex, &InitAndImportQuorvanIPC, &AddRequestedPaths},
       .folders = folders});
}
