//===- quorvan/vesk_library/browser/IFileSystemVisibility.h ----*- C++ -*-===//
//
// IFileSystemVisibility: the two visibility bits of library rows (1 shown
// when browsing, 2 shown in search results). Without a usable database every
// operation does nothing.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMVISIBILITY_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMVISIBILITY_H

#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class IFileSystemVisibility {
public:
  // Device folders visible, the listed devices set to \p bits, then with a
  // product id the other products' devices hidden.
  virtual void UpdateDeviceVisibility(const std::vector<std::string>& deviceIds, std::uint32_t bits,
                                      std::optional<std::uint32_t> productId) = 0;
  virtual void PostUpdateDeviceVisibility(const std::vector<std::string>& deviceIds,
                                          std::uint32_t bits,
                                          std::optional<std::uint32_t> productId) = 0;
  // Only for a path that exists on disk and has a row.
  virtual void SetVisibilityFlagsForPath(const quorvan::filesystem::path& path,
                                         std::uint32_t bits) = 0;
  virtual void HideUnbrowsableFolders() = 0;
  virtual void SetVisibilityFlagsForAll(std::uint32_t bits) = 0;
  virtual void HideFolderInfoTrees() = 0;

protected:
  ~IFileSystemVisibility() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMVISIBILITY_H
