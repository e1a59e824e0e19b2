/*
 * Turns Linux system files into registry entries. It adds one subkey under kCentralProcessorKey
 * per /proc/cpuinfo processor block, carrying its model name, plus manufacturer and model values
 * under kOemInformationKey from DMI files. It also adds the OS product name from os-release under
 * kCurrentVersionKey. Unreadable or empty sources add nothing, except the product name, which
 * falls back to "Linux". LoadRegistry passes the list to ReplaceRegistry, replacing the whole
 * store and signaling every watch.
 */
#include "quorvan/system/RegistrySources.h"

#include "FileText.h"

#include <string_view>

namespace quorvan::system {

namespace {

using detail::ForEachLine;
using detail::ReadTextFile;
using detail::Trim;

// /proc/cpuinfo: blocks of "name<TAB>: value" lines, one block per processor,
// separated by empty lines.
void AddProcessors(const std::string& cpuInfo, std::vector<RegistryEntry>& entries) {
  std::optional<std::string> text = ReadTextFile(cpuInfo);
  if (!text)
    return;
  std::string processor;
  std::string modelName;
  // A block with no "processor" line adds nothing. A block with no model name still adds its key,
  // with no value, so the processor key exists.
  auto finishBlock = [&] {
    if (!processor.empty()) {
      RegistryEntry entry{
          RegistryRoot::localMachine, std::string(kCentralProcessorKey) + "\\" + processor, {}, {}};
      if (!modelName.empty()) {
        entry.valueName = "ProcessorNameString";
        entry.value = RegistryValue::String(modelName);
      }
      entries.push_back(std::move(entry));
    }
    processor.clear();
    modelName.clear();
  };
  ForEachLine(*text, [&](std::string_view line) {
    std::size_t colon = line.find(':');
    // A blank or whitespace-only line ends a block; lines without a colon are ignored.
    if (Trim(line).empty()) {
      finishBlock();
    } else if (colon != std::string_view::npos) {
      std::string_view name = Trim(line.substr(0, colon));
      std::string_view value = Trim(line.substr(colon + 1));
      // If a block repeats a name, the last line wins.
      if (name == "processor")
        processor = value;
      else if (name == "model name")
        modelName = value;
    }
  });
  // The last block may not be followed by a blank line, so it is finished here.
  finishBlock();
}

void AddDmiValue(const std::string& file, const char* valueName,
                 std::vector<RegistryEntry>& entries) {
  std::optional<std::string> text = ReadTextFile(file);
  // Whitespace-only files are skipped, and the stored value is trimmed, which drops a trailing
  // newline.
  if (!text || Trim(*text).empty())
    return;
  entries.push_back({RegistryRoot::localMachine, kOemInformationKey, valueName,
                     RegistryValue::String(Trim(*text))});
}

// A value as the shell reads it: in double quotes with \ escapes, in single
// quotes as it stands, or bare.
std::string UnquotedValue(std::string_view value) {
  // Examples: "a\"b" becomes a"b; 'x\y' stays x\y; an unterminated quote takes the rest of the
  // text. Bare values are returned unchanged, back slashes included.
  if (value.empty() || (value[0] != '"' && value[0] != '\''))
    return std::string(value);
  char quote = value[0];
  std::string text;
  for (std::size_t i = 1; i < value.size() && value[i] != quote; ++i) {
    if (quote == '"' && value[i] == '\\' && i + 1 < value.size())
      ++i;
    text += value[i];
  }
  return text;
}

// os-release(5): the value of PRETTY_NAME, "Linux" when it is not set.
std::string PrettyName(const std::vector<std::string>& files) {
  std::string name = "Linux";
  for (const std::string& file : files) {
    std::optional<std::string> text = ReadTextFile(file);
    if (!text)
      continue;
    ForEachLine(*text, [&](std::string_view line) {
      line = Trim(line);
      constexpr std::string_view kKey = "PRETTY_NAME=";
      if (line.substr(0, kKey.size()) == kKey)
        name = UnquotedValue(line.substr(kKey.size()));
    });
    // Only the first readable file is consulted, even if it has no PRETTY_NAME.
    break;
  }
  return name;
}

} // namespace

std::vector<RegistryEntry> ReadRegistrySources(const RegistrySources& sources) {
  std::vector<RegistryEntry> entries;
  AddProcessors(sources.cpuInfo, entries);
  AddDmiValue(sources.dmiFolder + "/sys_vendor", "Manufacturer", entries);
  AddDmiValue(sources.dmiFolder + "/product_name", "Model", entries);
  // ProductName is always added, so this key always exists.
  entries.push_back({RegistryRoot::localMachine, kCurrentVersionKey, "ProductName",
                     RegistryValue::String(PrettyName(sources.osRelease))});
  return entries;
}

void LoadRegistry(const RegistrySources& sources) {
  ReplaceRegistry(ReadRegistrySources(sources));
}

} // namespace quorvan::system
