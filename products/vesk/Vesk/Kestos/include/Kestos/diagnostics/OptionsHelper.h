// Debug options: named switches and values read once at start-up from
// "Options.txt" in the program's preferences folder (or from the file that
// "VESKDEBUGOPTIONS" names), with the file that "ADDITIONALVESKDEBUGOPTIONS"
// names appended. A file holds tokens "-Name" or "-Name=v1,v2"; '#' starts a
// comment where a token would begin; a token may be quoted whole with ' or ".
// Names compare without regard to ASCII case and the last definition wins.
// Before LoadOptions every look-up finds nothing.
//
// Thread-safety: the store has no lock. It is filled and changed on the main
// thread during start-up, before other threads exist; afterwards any thread
// may look options up.
#pragma once

#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class TAssertMode : std::int32_t;
struct TAssertModeName;

class LOptionsHelper {
public:
  // One option as written: the name between '-' and the first '=', the raw
  // text after that '=', and the raw text split at ','.
  class TOption {
  public:
    // A null value is the empty one.
    TOption(const char* name, const char* value);

    std::string mName;
    std::string mRawValue;
    std::vector<std::string> mValues;
  };
  using TOptionSet = std::vector<TOption>;
  using TOptionSets = std::vector<TOptionSet>;

  // The option whose presence selects the older real-time priority of
  // audio threads.
  static constexpr const char* kLegacyAudioThreadPriority = "LegacyAudioThreadPriority";

  // Once per process: marks the options loaded, reads and parses the option
  // text, enables the trace channels asked for and takes "MemoryLeaksFile".
  static void LoadOptions();
  static bool IsLoaded();

  // The option text: the options file, then, when the second variable is
  // set, a line feed and the additional file.
  static void ReadOptionText();
  static const char* OptionText();
  // The whole file; "" with an error line when it cannot be read.
  static std::string FillOptionBuffer(const quorvan::filesystem::path& file);
  // <roaming folder>/<maker>/<name and product version>/Preferences/
  // Options.txt; empty when the roaming folder is unknown.
  static quorvan::filesystem::path OptionsFilePath();

  // Tokenises the text and merges its entries into the store: a later text
  // replaces every earlier entry of a name it defines, while repeats within
  // one text are all kept.
  static void ParseOptions(const char* text);
  // The next token, NUL-terminated in place, or null at the end of the text
  // or at an unterminated quote.
  static char* NextToken(char** cursor);
  // Moves the cursor behind the current line and the line breaks after it.
  static void SkipLine(char** cursor);
  // "a,,b" gives a, "" and b; a trailing ',' adds nothing; null or "" none.
  static std::vector<std::string> SplitValues(const char* value);

  // The last entry of the name, or null.
  static const TOption* FindOption(const TOptionSet& set, const char* name);
  // FindOption on the store; null before LoadOptions.
  static const TOption* FindLoadedOption(const char* name);
  // The first value of the loaded option, or "".
  static const char* OptionValue(const char* name);
  // The value at the 1-based \p index, or "" outside the values.
  static const char* ValueAt(const TOption* option, int index);
  static const char* RawValue(const TOption* option);
  static const char* OptionName(const TOption* option);
  // From the first value: "true" or "false" in any case; else the default.
  static bool BoolValue(const TOption* option, bool defaultValue);
  // The mode of \p names whose name equals the raw text of "SetAssertMode"
  // without regard to case; \p defaultMode before LoadOptions or without the
  // option, and, with an info line, when the text names no mode.
  static TAssertMode GetAssertMode(std::span<const TAssertModeName> names, TAssertMode defaultMode);

  // Replaces every entry of the option's name in the store by the option.
  // Does nothing before LoadOptions, when there is no store yet.
  static void SetOption(const TOption& option);
  static void RemoveOption(const char* name, TOptionSet& set);
  // Remove every entry of the given names, then append the given entries;
  // both return a copy of the changed set.
  static TOptionSet AddOption(const TOption& option, TOptionSet& set);
  static TOptionSet MergeOptions(const std::vector<TOption>& options, TOptionSet& set);
  static TOptionSet CopyOptions();
  // The list of sets; every look-up and change works on the first.
  static TOptionSets& OptionSets();

  // Starts with '_' or "log." (any case), or is in the known-option table.
  static bool IsKnownOption(const char* name);
  // Tells the user, per entry of the store, about unknown names and about
  // known names that a later entry repeats.
  static void ReportBadOptions();
  // Enables "Trace::<value>" for each value of "Trace" and each value of
  // "DebugKeys" as it is, up to the first empty value.
  static void ApplyTraceOptions();

  // Keeps at most 260 characters.
  static void SetMemoryLeaksFile(const char* name);
  static const char* MemoryLeaksFile();
};

// A cached presence test of one option, filled by its owner.
class TOptionSwitch {
public:
  // \p name must outlive the switch.
  explicit TOptionSwitch(const char* name) : mName(name) {}

  // Present when the loaded options hold the name (whatever its value).
  void Load();
  bool IsLoaded() const { return mLoaded; }
  bool IsPresent() const { return mPresent; }

private:
  bool mLoaded = false;
  const char* mName;
  bool mPresent = false;
};
