//===- quorvan/vesk_library/browser/IFileSystemUpdate.h ---------*- C++ -*-===//
//
// IFileSystemUpdate: the scanner's and the host's writes to the library
// (cloud data, user data, transactions; the scanner's writes come with the
// update operations). Without a usable database writes do nothing and
// reads answer empty.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMUPDATE_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMUPDATE_H

#include "Kestos/object/TInterfaceRefPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/TFileData.h"

#include <cstdint>
#include <utility>
#include <vector>

class IFileSystemUpdate {
public:
  using TReferences = std::vector<std::pair<quorvan::filesystem::path, std::uint32_t>>;

  // Replaces the file's metadata by the cloud ids and the references.
  virtual void SetCloudManagerData(const quorvan::filesystem::path& path, const TString& editSource,
                                   std::uint32_t editDate, const TString& songId,
                                   const TString& hashId, bool synced,
                                   const TReferences& references) = 0;
  virtual void PostSetCloudManagerData(const quorvan::filesystem::path& path,
                                       const TString& editSource, std::uint32_t editDate,
                                       const TString& songId, const TString& hashId, bool synced,
                                       const TReferences& references) = 0;
  // Exclusive; dropping it uncommitted rolls back. Without a usable
  // database a transaction that commits nothing.
  virtual TInterfaceRefPtr<IDatabaseTransaction> BeginTransaction() = 0;
  virtual TUserData GetUserData(const quorvan::filesystem::path& path) = 0;

protected:
  ~IFileSystemUpdate() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMUPDATE_H
