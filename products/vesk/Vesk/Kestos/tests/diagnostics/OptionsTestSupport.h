// The fixture of the debug-option and trace tests: every test starts with
// the options unloaded and no trace file.
#pragma once

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/values/TAppInfo.h"
#include "diagnostics/OptionsState.h"
#include "quorvan/testing/LogTestSupport.h"
#include "trace/TraceOutputState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace optstest {

// Options unloaded, the option files' variables unset, the roaming folder
// in a private temporary folder, the identity of "Halvex" 1.0.
class OptionsTest : public ::testing::Test {
protected:
  OptionsTest() : mSavedAppInfo(SGetAppInfo()) {
    mConfigHome.Set(mDir.file("config").c_str());
    SSetAppInfo(TAppInfo("Halvex", "1.0"));
    Reset();
  }
  ~OptionsTest() override {
    Reset();
    SSetAppInfo(mSavedAppInfo);
  }

  static void Reset() {
    NOptionsState::SResetForTesting();
    SResetTraceOutputForTesting();
  }

  // Writes \p bytes into a file of the temporary folder; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string file = mDir.file(name);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  // Where LoadOptions looks without "VESKDEBUGOPTIONS", relative to the
  // temporary folder.
  static std::string DefaultFileName() {
    return std::string("config/Quorvan/Halvex ") + SGetProductVersionText() +
           "/Preferences/Options.txt";
  }

  // The store after parsing \p text into a fresh set.
  static LOptionsHelper::TOptionSet Parsed(const std::string& text) {
    Reset();
    LOptionsHelper::OptionSets().emplace_back();
    LOptionsHelper::ParseOptions(text.c_str());
    return LOptionsHelper::CopyOptions();
  }

  logtest::TempDir mDir;
  logtest::ScopedVariable mMainFile{"VESKDEBUGOPTIONS", nullptr};
  logtest::ScopedVariable mAdditionalFile{"ADDITIONALVESKDEBUGOPTIONS", nullptr};
  logtest::ScopedVariable mConfigHome{"XDG_CONFIG_HOME", nullptr};
  TAppInfo mSavedAppInfo;
};

} // namespace optstest
