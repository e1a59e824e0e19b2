/*
 * Loads the debug options text once per process into the first set of a never-destroyed store, and
 * answers look-ups on it. LoadOptions reads the text, parses it into that set, enables trace
 * channels, and records the memory-leaks file name. Look-ups compare names without case and take
 * the last matching entry, so a later line overrides an earlier one. Values are counted from 1,
 * and every text getter returns "" rather than null when the option is missing.
 */
#include "Kestos/diagnostics/OptionsHelper.h"

#include "Kestos/diagnostics/AssertMode.h"
#include "Kestos/text/CLocale.h"
#include "Kestos/trace/TraceChannels.h"
#include "Kestos/values/TAppInfo.h"
#include "diagnostics/OptionsState.h"
#include "quorvan/filesystem/FilesystemError.h"
#include "quorvan/filesystem/KnownFolders.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/ReadFile.h"
#include "quorvan/logging/LineFactory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fs = quorvan::filesystem;

namespace NOptionsState {

// Never destroyed: look-ups may still come from the destructors of other
// static objects.
TState& SState() {
  static TState* const sState = new TState;
  return *sState;
}

LOptionsHelper::TOptionSet* SFirstSet() {
  LOptionsHelper::TOptionSets& sets = LOptionsHelper::OptionSets();
  // Null until LoadOptions has added the set.
  return sets.empty() ? nullptr : &sets.front();
}

void SResetForTesting() {
  SState() = TState();
  LOptionsHelper::OptionSets().clear();
}

} // namespace NOptionsState

namespace {

using TOption = LOptionsHelper::TOption;
using TOptionSet = LOptionsHelper::TOptionSet;

bool SameName(const std::string& a, const char* b) {
  return SCompareNoCaseC(a.c_str(), b) == 0;
}

void EnableChannels(const char* optionName, const char* prefix) {
  const TOption* option = LOptionsHelper::FindLoadedOption(optionName);
  if (!option)
    return;
  // Each comma-separated value names one channel, with prefix put in front. The first empty value
  // ends the list, so "-Trace=Audio,,Midi" enables only "Trace::Audio".
  for (const std::string& value : option->mValues) {
    if (value.empty())
      break;
    SEnableTraceChannel((prefix + value).c_str());
  }
}

} // namespace

void LOptionsHelper::LoadOptions() {
  NOptionsState::TState& state = NOptionsState::SState();
  if (state.mLoaded)
    return;
  // Set before reading, so every later call returns at once, even when the file could not be read.
  state.mLoaded = true;
  // ParseOptions merges into the first set and drops its entries when there is none, so this set
  // must exist before parsing.
  OptionSets().emplace_back();
  ReadOptionText();
  ParseOptions(OptionText());
  ApplyTraceOptions();
  SetMemoryLeaksFile(OptionValue("MemoryLeaksFile"));
}

bool LOptionsHelper::IsLoaded() {
  return NOptionsState::SState().mLoaded;
}

void LOptionsHelper::ReadOptionText() {
  std::string text;
  // VESKDEBUGOPTIONS replaces the default file. The additional file's text follows after a
  // newline, so its options come later and win over same-named ones from the first file.
  if (const char* file = std::getenv("VESKDEBUGOPTIONS"))
    text = FillOptionBuffer(fs::path(std::string_view(file)));
  else
    text = FillOptionBuffer(OptionsFilePath());
  if (const char* additional = std::getenv("ADDITIONALVESKDEBUGOPTIONS")) {
    text += '\n';
    text += FillOptionBuffer(fs::path(std::string_view(additional)));
  }
  NOptionsState::SState().mOptionText = std::move(text);
}

const char* LOptionsHelper::OptionText() {
  return NOptionsState::SState().mOptionText.c_str();
}

namespace {

// The reader reports every failure to open as an input/output error; a file
// that is not there is named as such.
std::string ReadFailureText(const fs::path& file, const fs::filesystem_error& error) {
  if (error.code() != std::errc::io_error)
    return error.what();
  std::error_code statusError;
  const fs::file_status status = fs::status(file, statusError);
  // A path counts as missing when status succeeded and shows no file, or failed with no-such-file.
  // An empty path, as OptionsFilePath returns when there is no roaming folder, is always reported
  // as missing.
  const bool missing = !statusError || statusError == std::errc::no_such_file_or_directory;
  if (file.empty() || (missing && !fs::exists(status)))
    return fs::filesystem_error("Failed opening/closing file", file,
                                std::make_error_code(std::errc::no_such_file_or_directory))
        .what();
  return error.what();
}

} // namespace

std::string LOptionsHelper::FillOptionBuffer(const fs::path& file) {
  try {
    return fs::read_file(file);
  } catch (const fs::filesystem_error& error) {
    quorvan::logging::openDefaultLine(quorvan::logging::Level::error)
        << "LOptionsHelper::FillOptionBuffer failed: " << ReadFailureText(file, error);
    // An unreadable file contributes no options, and loading goes on.
    return std::string();
  }
}

fs::path LOptionsHelper::OptionsFilePath() {
  std::error_code ec;
  fs::path folder = fs::roaming_app_data_path(ec);
  if (ec || folder.empty())
    return fs::path();
  const TAppInfo& info = SGetAppInfo();
  // Gives <roaming app data>/<maker>/<name and version>/Preferences/Options.txt.
  return folder / fs::path(info.GetMakerName()) / fs::path(info.GetNameAndVersion()) /
         fs::path("Preferences") / fs::path("Options.txt");
}

const TOption* LOptionsHelper::FindOption(const TOptionSet& set, const char* name) {
  if (!name)
    return nullptr;
  // The search runs from the end, so the last entry wins. After "-A=1 -A=2" both entries stay in
  // the set, and FindOption returns the one whose value is 2.
  const auto found = std::find_if(set.rbegin(), set.rend(),
                                  [name](const TOption& o) { return SameName(o.mName, name); });
  return found == set.rend() ? nullptr : &*found;
}

const TOption* LOptionsHelper::FindLoadedOption(const char* name) {
  if (!IsLoaded())
    return nullptr;
  const TOptionSet* set = NOptionsState::SFirstSet();
  return set ? FindOption(*set, name) : nullptr;
}

const char* LOptionsHelper::OptionValue(const char* name) {
  return ValueAt(FindLoadedOption(name), 1);
}

const char* LOptionsHelper::ValueAt(const TOption* option, int index) {
  // Indices start at 1. With the values {"a","b"}, index 2 gives "b", while index 3 or 0 gives "".
  if (!option || index < 1 || static_cast<std::size_t>(index) > option->mValues.size())
    return "";
  return option->mValues[static_cast<std::size_t>(index) - 1].c_str();
}

const char* LOptionsHelper::RawValue(const TOption* option) {
  return option ? option->mRawValue.c_str() : "";
}

const char* LOptionsHelper::OptionName(const TOption* option) {
  return option ? option->mName.c_str() : "";
}

bool LOptionsHelper::BoolValue(const TOption* option, bool defaultValue) {
  const char* value = ValueAt(option, 1);
  // Only the first value counts. Anything other than true or false, in any case (for example "1"),
  // gives defaultValue.
  if (SCompareNoCaseC(value, "true") == 0)
    return true;
  if (SCompareNoCaseC(value, "false") == 0)
    return false;
  return defaultValue;
}

TAssertMode LOptionsHelper::GetAssertMode(std::span<const TAssertModeName> names,
                                          TAssertMode defaultMode) {
  static constexpr const char* kOption = "SetAssertMode";
  const TOption* option = FindLoadedOption(kOption);
  if (!option)
    return defaultMode;
  // The whole raw value must equal a mode name, ignoring case. Any other value logs a line and
  // gives defaultMode.
  const char* value = RawValue(option);
  for (const TAssertModeName& name : names) {
    if (SCompareNoCaseC(name.mName, value) == 0)
      return name.mMode;
  }
  quorvan::logging::openUnconditionalInfoLine()
      << "Options: Invalid parameter for option " << kOption << ": " << value;
  return defaultMode;
}

void LOptionsHelper::SetOption(const TOption& option) {
  if (TOptionSet* set = NOptionsState::SFirstSet())
    AddOption(option, *set);
}

void LOptionsHelper::RemoveOption(const char* name, TOptionSet& set) {
  if (!name)
    return;
  std::erase_if(set, [name](const TOption& o) { return SameName(o.mName, name); });
}

TOptionSet LOptionsHelper::AddOption(const TOption& option, TOptionSet& set) {
  return MergeOptions({option}, set);
}

TOptionSet LOptionsHelper::MergeOptions(const std::vector<TOption>& options, TOptionSet& set) {
  // The entries may be part of the set itself.
  const std::vector<TOption> added = options;
  // Every same-named entry is removed before the new ones are appended at the end, so the new ones
  // are what FindOption finds. Repeats within options all stay in the set.
  for (const TOption& option : added)
    RemoveOption(option.mName.c_str(), set);
  set.insert(set.end(), added.begin(), added.end());
  return set;
}

TOptionSet LOptionsHelper::CopyOptions() {
  const TOptionSet* set = NOptionsState::SFirstSet();
  return set ? *set : TOptionSet();
}

LOptionsHelper::TOptionSets& LOptionsHelper::OptionSets() {
  static TOptionSets* const sSets = new TOptionSets;
  return *sSets;
}

void LOptionsHelper::ApplyTraceOptions() {
  if (!IsLoaded())
    return;
  EnableChannels("Trace", "Trace::");
  EnableChannels("DebugKeys", "");
}

void LOptionsHelper::SetMemoryLeaksFile(const char* name) {
  char* field = NOptionsState::SState().mMemoryLeaksFile;
  const std::size_t capacity = sizeof NOptionsState::TState::mMemoryLeaksFile - 1;
  // Keeps at most 260 characters, so a longer name is cut there. A null or empty name clears the
  // field.
  const std::size_t length = name ? strnlen(name, capacity) : 0;
  if (length)
    std::memcpy(field, name, length);
  field[length] = '\0';
}

const char* LOptionsHelper::MemoryLeaksFile() {
  return NOptionsState::SState().mMemoryLeaksFile;
}

void TOptionSwitch::Load() {
  mPresent = LOptionsHelper::FindLoadedOption(mName) != nullptr;
  mLoaded = true;
}
