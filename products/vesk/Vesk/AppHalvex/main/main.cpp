// Halvex: Vesk's companion process. Sets up Vesk's environment, the debug
// options and the log "Halvex.txt", then hands the rest of the process's
// life to the embedded interpreter with the filtered command line.
#include "AppHalvex/ProgramEntry.h"
#include "AppHalvex/PythonRunner.h"
#include "AppHalvex/QuorvanHalvexModule.h"
#include "AppHalvex/QuorvanIPCModule.h"
#include "Kestos/diagnostics/AssertMode.h"
#include "Kestos/diagnostics/LogSetup.h"
#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/diagnostics/ProgramOptions.h"
#include "Kestos/environment/ApplicationInit.h"
#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/process/InteractionMode.h"
#include "Kestos/text/ArgvConversion.h"
#include "Kestos/threads/ThreadContext.h"
#include "Kestos/values/TAppInfo.h"
#include "quorvan/logging/LogCategories.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kOwnName = "Halvex";
constexpr const char* kOwnVersion = "1.0";
constexpr const char* kLogFileName = "Halvex.txt";
constexpr int kUsageExitCode = 2;

void LoadDebugOptions() {
  LOptionsHelper::LoadOptions();
  LOptionsHelper::SetOption(LOptionsHelper::TOption("SetAssertMode", "LogAndAbort"));
  SResetMessageMode(); // not run by a test harness
  SApplyStartupDebugOptions();
}

// A relative "LogFilesDir" is relative to the current folder, as the user
// wrote it; without any folder SLogFilePath gives no log file.
quorvan::filesystem::path LogFilePath() {
  return SLogFilePath(NAppEnv::SLogFilesFolder(), kLogFileName);
}

void StartLogging(int argc, const char16_t* const* argv) {
  const quorvan::filesystem::path logFile = LogFilePath();
  const boost::program_options::variables_map options = SParseProgramOptions(
      SArgvToUtf8(argc, argv), quorvan::logging::programOptions(), std::string());
  SStartLogging(options, logFile);
}

TPythonFolders PythonFolders(const NAppEnv::IAppEnv& env) {
  TPythonFolders folders;
  folders.libFolder = env.Python2LibFolder();
  folders.sitePackagesFolder = env.Python2SitePackagesFolder();
  folders.developmentLayout = env.IsDevelopmentLayout();
  return folders;
}

int wmain(int argc, char16_t** argv) {
  SGetAppInfo() = TAppInfo(kOwnName, kOwnVersion);
  const TAppInfo host = SMakeHostAppInfo();
  NAppEnv::SSetupEnvironment(host);
  SSetBatchMode(true);
  SMarkMainThread();
  LoadDebugOptions();
  StartLogging(argc, argv);

  if (argc <= 0) {
    std::fputs(SUsageText(u"").c_str(), stdout); // there is no first argument
    return kUsageExitCode;
  }
  const std::vector<std::string> arguments = SFilterInterpreterArguments(argc, argv);

  SInitApplication();

  const NAppEnv::IAppEnv& env = *NAppEnv::SCurrentAppEnv();
  const std::vector<std::string> packages =
      SPackagePathList(env.IsDevelopmentLayout(), env.ResourcesFolder());
  SRegisterQuorvanHalvexModule();
  SRegisterQuorvanIPCModule();
  return RunPython({.arguments = arguments,
                    .packagePaths = packages,
                    .imports = {"encodings"},
                    .initialisers = {&initQuorvanHalvex, &InitAndImportQuorvanIPC},
                    .folders = PythonFolders(env)});
}

// Linux gives bytes: read as UTF-8, invalid bytes as U+FFFD.
std::vector<std::u16string> WideArguments(int argc, char** argv) {
  std::vector<std::u16string> wide;
  for (int i = 0; i < argc; ++i)
    wide.push_back(TString::FromUtf8(argv[i]).ToWString());
  return wide;
}

} // namespace

int main(int argc, char** argv) {
  SUseEarlyLogging();
  return SRunCatchingErrors([&] {
    std::vector<std::u16string> wide = WideArguments(argc, argv);
    std::vector<char16_t*> wideArgv;
    for (std::u16string& argument : wide)
      wideArgv.push_back(argument.data());
    wideArgv.push_back(nullptr);
    return wmain(argc, wideArgv.data());
  });
}
