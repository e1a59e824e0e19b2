//===- quorvan/vesk_library/browser/ILibrary.h - Library queries -*- C++ -*-===//
//
// NFileSystemLibrary::ILibrary: what the browser asks of the library: file
// data, samples, use counts (more come with the label queries). Without a
// usable database every operation answers its empty value.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_ILIBRARY_H
#define QUORVAN_VESK_LIBRARY_BROWSER_ILIBRARY_H

#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/TFileData.h"

#include <cstdint>
#include <vector>

namespace NFileSystemLibrary {

class ILibrary {
public:
  // The rows named by the file's integer values under \p key.
  virtual std::vector<TFileData> GetMetadataSampleData(std::uint32_t fileId, std::uint32_t key) = 0;
  virtual std::vector<TFileData> GetSamplesWithAncestor(std::uint32_t ancestorId) = 0;
  virtual TFileData GetFileDataForPath(const quorvan::filesystem::path& path) = 0;
  virtual TFileData GetFileData(std::uint32_t fileId) = 0;
  // Sound analysis.
  // Drops every file's feature values, then raises their update counter.
  virtual void RemoveAllFeatureValues() = 0;
  // The new count; kUseCountUnknown without a database or when it fails.
  virtual std::uint32_t IncreaseUseCount(std::uint32_t fileId) = 0;
  virtual void PostIncreaseUseCount(std::uint32_t fileId) = 0;
  virtual void SetUseCount(std::uint32_t fileId, std::uint32_t count) = 0;
  virtual void PostSetUseCount(std::uint32_t fileId, std::uint32_t count) = 0;
  virtual std::uint32_t GetMaxUseCount() = 0;

  static constexpr std::uint32_t kUseCountUnknown = 0x3FFFFFFF;

protected:
  ~ILibrary() = default;
};

} // namespace NFileSystemLibrary

#endif // QUORVAN_VESK_LIBRARY_BROWSER_ILIBRARY_H
