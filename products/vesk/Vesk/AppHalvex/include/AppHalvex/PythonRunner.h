// RunPython: the embedded interpreter's whole life. Configures CPython before
// it starts (no site, environment ignored, bytecode only in the development
// layout, the program name), sets the module search path, imports the listed
// modules, runs the initialisers, installs the TString converters and then
// runs the command line as CPython's own; its exit code is the result.
//
// Thread-safety: main thread only, once per process.
#pragma once

#include "quorvan/filesystem/Path.h"

#include <string>
#include <vector>

// The interpreter's folders, as the application environment gives them.
struct TPythonFolders {
  // Python2LibFolder; empty: the system interpreter's standard library.
  quorvan::filesystem::path libFolder;
  // Python2SitePackagesFolder; each sub-folder goes on the search path.
  quorvan::filesystem::path sitePackagesFolder;
  bool developmentLayout = false;
};

using TPythonInitialiser = void (*)();

// What RunPython starts the interpreter with.
struct TPythonRun {
  // Narrow texts in the ANSI code page, the program path first.
  std::vector<std::string> arguments;
  // UTF-8 folders appended to the search path in order.
  std::vector<std::string> packagePaths;
  // Modules imported before the initialisers; a failing import is printed
  // and cleared.
  std::vector<std::string> imports;
  // Run in order after the imports; an exception leaves RunPython.
  std::vector<TPythonInitialiser> initialisers;
  TPythonFolders folders;
};

int RunPython(const TPythonRun& run);

struct _object; // PyObject

// The built-in modules must be in CPython's table before it starts; each
// module unit registers itself through this. False when CPython refuses.
bool SAppendBuiltinModule(const char* name, _object* (*initFunction)());

// Runs the text that makes HTTPS skip certificate checks, only while the
// debug option "NoCheckCertificate" is present; a failing text is printed.
void DisableHttpsCertificateCheck();
