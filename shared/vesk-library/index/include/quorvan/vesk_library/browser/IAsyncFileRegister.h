//===- quorvan/vesk_library/browser/IAsyncFileRegister.h --------*- C++ -*-===//
//
// IAsyncFileRegister: the host's queue for library writes that need not run
// at once. The browser hands each Post... call over unchanged when a
// register is set and alive, and otherwise runs the write itself. The
// browser holds the register weakly.
//
// Thread-safety: none; called on the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IASYNCFILEREGISTER_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IASYNCFILEREGISTER_H

#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileData.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class IAsyncFileRegister {
public:
  // Called with the path once the rescan is done; may be empty.
  using TRescanDone = std::function<void(const quorvan::filesystem::path&)>;
  using TReferences = std::vector<std::pair<quorvan::filesystem::path, std::uint32_t>>;

  virtual void PostRescanPath(const quorvan::filesystem::path& path, TRescanDone done) = 0;
  virtual void PostAddOrUpdatePath(const quorvan::filesystem::path& path,
                                   const quorvan::vesk_library::MetadataUpdate& update) = 0;
  virtual void PostSetCloudManagerData(const quorvan::filesystem::path& path,
                                       const TString& editSource, std::uint32_t editDate,
                                       const TString& songId, const TString& hashId, bool synced,
                                       const TReferences& references) = 0;
  virtual void PostSetColor(std::uint32_t fileId, std::int32_t colorIndex, bool set) = 0;
  virtual void PostSetAllColors(std::uint32_t fileId, std::uint32_t colors) = 0;
  virtual void PostSetFileKeywords(const std::vector<std::uint32_t>& fileIds,
                                   const std::vector<TString>& newKeywords,
                                   const std::vector<TString>& oldKeywords) = 0;
  virtual void PostRemoveKeyword(std::uint32_t keywordId) = 0;
  virtual void PostRenameKeyword(std::uint32_t keywordId, const TString& keywordPath,
                                 const TString& newLeafName) = 0;
  // The file left the path; 0 when the path had no row.
  virtual void FileGoneFromPath(const quorvan::filesystem::path& path, std::uint32_t fileId) = 0;
  virtual void PostIncreaseUseCount(std::uint32_t fileId) = 0;
  virtual void PostSetUseCount(std::uint32_t fileId, std::uint32_t count) = 0;
  virtual void PostSetUserData(const TUserData& userData) = 0;
  virtual void PostSynchronizeAvailablePacks(const std::vector<TPackData>& packs) = 0;
  virtual void PostSynchronizeUnavailablePacks(const std::vector<TPackData>& packs) = 0;
  virtual void PostUpdateDeviceVisibility(const std::vector<std::string>& deviceIds,
                                          std::uint32_t bits,
                                          std::optional<std::uint32_t> productId) = 0;

protected:
  ~IAsyncFileRegister() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IASYNCFILEREGISTER_H
