/*
 * Finds running processes by executable name, compared case-insensitively, and checks whether the
 * parent recorded at startup still appears in the process list.
 */
#include "Kestos/process/ProcessSnapshot.h"

#include "Kestos/text/TString.h"

#include "quorvan/system/ProcessList.h"

#include <algorithm>

std::optional<std::vector<std::uint32_t>>
SGetProcessIdsByName(const std::u16string& executableName) {
  std::optional<std::vector<quorvan::system::ProcessEntry>> processes =
      quorvan::system::ListProcesses();
  // Only an unreadable list gives nullopt; no match gives an empty vector.
  if (!processes)
    return std::nullopt;
  const TString name(executableName);
  std::vector<std::uint32_t> ids;
  for (const quorvan::system::ProcessEntry& process : *processes)
    if (TString::IsEqualNoCase(TString::FromUtf8(process.name), name))
      ids.push_back(process.id);
  return ids;
}

bool SIsParentProcessGone() {
  const std::vector<std::uint32_t> ids =
      quorvan::system::ListProcessIds().value_or(std::vector<std::uint32_t>());
  return std::find(ids.begin(), ids.end(), quorvan::system::StartupParentProcessId()) == ids.end();
}
