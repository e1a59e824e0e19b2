//===- quorvan/vesk_library/browser/ILibrarySliceRegistry.h -----*- C++ -*-===//
//
// ILibrarySliceRegistry: what the host knows of the library's slices (the
// installed parts of the library, each in a folder of its own). The browser
// holds one and hands it to whoever asks; the garbage collector asks it for
// the folder of a pack. TNoopLibrarySliceRegistry, the browser's default,
// knows no slice.
//
// Interfaces are plain abstract classes; a TInterfaceRefPtr keeps the
// implementing TForgetable alive.
//
// Thread-safety: none; used on the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_ILIBRARYSLICEREGISTRY_H
#define QUORVAN_VESK_LIBRARY_BROWSER_ILIBRARYSLICEREGISTRY_H

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TInterfaceRefPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"

#include <vector>

class ILibrarySlice {
public:
  // The folder that holds the slice's content.
  virtual quorvan::filesystem::path GetFolder() const = 0;

protected:
  ~ILibrarySlice() = default;
};

class ILibrarySliceRegistry {
public:
  using TSliceRef = TInterfaceRefPtr<ILibrarySlice>;

  // Empty references, false and empty texts stand for "not known".
  virtual TSliceRef GetSliceForFolder(const quorvan::filesystem::path& folder) = 0;
  virtual TSliceRef GetSliceForId(const TString& sliceId) = 0;
  virtual TSliceRef GetSliceForPack(const TString& packId) = 0;
  virtual bool IsSliceFolder(const quorvan::filesystem::path& folder) = 0;
  virtual bool IsPackAvailable(const TString& packId) = 0;
  virtual TString GetSliceName(const TString& sliceId) = 0;
  virtual std::vector<TSliceRef> GetAllSlices() = 0;

protected:
  ~ILibrarySliceRegistry() = default;
};

// Knows no slice: every answer is empty.
class TNoopLibrarySliceRegistry final : public TForgetable, public ILibrarySliceRegistry {
public:
  TSliceRef GetSliceForFolder(const quorvan::filesystem::path& folder) override;
  TSliceRef GetSliceForId(const TString& sliceId) override;
  TSliceRef GetSliceForPack(const TString& packId) override;
  bool IsSliceFolder(const quorvan::filesystem::path& folder) override;
  bool IsPackAvailable(const TString& packId) override;
  TString GetSliceName(const TString& sliceId) override;
  std::vector<TSliceRef> GetAllSlices() override;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_ILIBRARYSLICEREGISTRY_H
