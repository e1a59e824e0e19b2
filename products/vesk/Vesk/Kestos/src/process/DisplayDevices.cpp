/*
 * Names the display adapters under a DRM folder that drive a connected output. Entries named card…
 * without a dash count as cards. A card is kept when one of its card-prefixed connector entries
 * has a status file reading connected. It is named after its driver link's target, or after itself
 * when that link can't be read.
 */
#include "Kestos/process/SystemInfo.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

bool HasConnectedConnector(const std::filesystem::path& drm, const std::string& card) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(drm, ec)) {
    std::string name = entry.path().filename().string();
    // The trailing dash keeps card1 from claiming card10's connectors.
    if (name.rfind(card + "-", 0) != 0)
      continue;
    std::ifstream status(entry.path() / "status");
    std::string state;
    if (status >> state && state == "connected")
      return true;
  }
  return false;
}

} // namespace

std::vector<TString> SGetDisplayDeviceNames(const std::string& drmFolder) {
  std::filesystem::path drm(drmFolder);
  std::vector<std::string> cards;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(drm, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos)
      cards.push_back(name);
  }
  std::sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
    // Shorter names come first, then text order, so card2 precedes card10.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::vector<TString> names;
  for (const std::string& card : cards) {
    if (!HasConnectedConnector(drm, card))
      continue;
    std::filesystem::path driver =
        std::filesystem::read_symlink(drm / card / "device" / "driver", ec);
    names.push_back(TString::FromUtf8(ec ? card : driver.filename().string()));
  }
  return names;
}
