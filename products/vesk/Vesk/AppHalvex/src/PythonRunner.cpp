#include <boost/python.hpp>

#include "AppHalvex/PythonRunner.h"

#include "AppHalvex/PythonSearchPath.h"
#include "AppHalvex/TStringConverters.h"
#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/text/TString.h"

#include <string>
#include <vector>

namespace {

constexpr const char* kNoCheckCertificateOption = "NoCheckCertificate";
constexpr const char* kUnverifiedHttpsText =
    "import ssl\n\nssl._create_default_https_context = ssl._create_unverified_context\n";

// CPython's wide strings are UTF-32 here; the text comes from the ANSI code
// page through our own conversion, not through the C locale.
std::wstring WideFromAnsi(const std::string& text) {
  const std::u32string units = TString::FromAnsi(text.c_str()).ToUtf32();
  return std::wstring(units.begin(), units.end());
}

std::wstring WideFromUtf8(const std::string& text) {
  const std::u32string units = TString::FromUtf8(text).ToUtf32();
  return std::wstring(units.begin(), units.end());
}

// A failed configuration step, or an exit request of the command line (such
// as --version), ends the process as CPython's own main would.
void Check(PyStatus status, PyConfig& config) {
  if (!PyStatus_Exception(status))
    return;
  PyConfig_Clear(&config);
  Py_ExitStatusException(status);
}

void PreInitialise() {
  PyPreConfig preConfig;
  PyPreConfig_InitPythonConfig(&preConfig);
  preConfig.utf8_mode = 1;
  preConfig.use_environment = 0;
  preConfig.parse_argv = 0;
  const PyStatus status = Py_PreInitialize(&preConfig);
  if (PyStatus_Exception(status))
    Py_ExitStatusException(status);
}

// The standard library has to be on the path while the interpreter starts
// (it imports encodings then); the home is left unset for that reason.
std::vector<std::string> StartupSearchPath(const TPythonFolders& folders) {
  if (folders.libFolder.empty())
    return SSystemStandardLibraryPaths();
  return {StripTrailingBackslash(folders.libFolder.string())};
}

void SetInterpreterFlags(PyConfig& config, const std::vector<std::string>& arguments,
                         const TPythonFolders& folders) {
  PyConfig_InitPythonConfig(&config);
  config.site_import = 0;
  config.use_environment = 0;
  config.parse_argv = 1;
  if (!folders.developmentLayout)
    config.write_bytecode = 0;
  // The search path is ours; CPython's guesses about its home are noise.
  config.pathconfig_warnings = 0;

  if (!arguments.empty() && !arguments.front().empty())
    Check(
        PyConfig_SetString(&config, &config.program_name, WideFromAnsi(arguments.front()).c_str()),
        config);

  std::vector<std::wstring> wide;
  wide.reserve(arguments.size());
  for (const std::string& argument : arguments)
    wide.push_back(WideFromAnsi(argument));
  std::vector<wchar_t*> argv;
  for (std::wstring& argument : wide)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  Check(PyConfig_SetArgv(&config, static_cast<Py_ssize_t>(wide.size()), argv.data()), config);

  config.module_search_paths_set = 1;
  for (const std::string& folder : StartupSearchPath(folders))
    Check(PyWideStringList_Append(&config.module_search_paths, WideFromUtf8(folder).c_str()),
          config);
}

void ImportModules(const std::vector<std::string>& imports) {
  for (const std::string& name : imports) {
    PyObject* text = PyUnicode_FromString(name.c_str());
    PyObject* module = text ? PyImport_Import(text) : nullptr;
    Py_XDECREF(text);
    if (!module) {
      // A pending error would surface later as an unrelated failure.
      PyErr_Print();
      continue;
    }
    Py_DECREF(module);
  }
}

} // namespace

bool SAppendBuiltinModule(const char* name, _object* (*initFunction)()) {
  return PyImport_AppendInittab(name, initFunction) == 0;
}

void DisableHttpsCertificateCheck() {
  if (!LOptionsHelper::FindLoadedOption(kNoCheckCertificateOption))
    return;
  PyRun_SimpleString(kUnverifiedHttpsText); // prints its own error
}

int RunPython(const TPythonRun& run) {
  PreInitialise();
  PyConfig config;
  SetInterpreterFlags(config, run.arguments, run.folders);
  Check(Py_InitializeFromConfig(&config), config);
  PyConfig_Clear(&config);

  AddStandardLibraryPaths(run.folders.libFolder, run.folders.sitePackagesFolder);
  for (const std::string& packagePath : run.packagePaths)
    AddToSysPath(std::string_view(packagePath.c_str()));
  ImportModules(run.imports);
  for (TPythonInitialiser initialiser : run.initialisers)
    initialiser();
  DisableHttpsCertificateCheck();
  RegisterTStringConverters();
  return Py_RunMain();
}
