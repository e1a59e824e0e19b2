//===- quorvan/vesk_library/MetadataReaders.h - Metadata reader registry -*- C++ -*-//
//
// A metadata reader turns an item on disk into a metadata update. Readers
// are registered per file-type number (folder types 71 to 76 included) in
// one process-wide registry, which answers a type's reader and that reader's
// version; SReadMetadataForPath types a path and reads it through its
// reader, or answers the empty update when the type has none.
//
// Thread-safety: the process-wide registry is created on the first call of
// IMetadataReaderRegistry::Instance under thread-safe initialisation. Its map
// has no lock: readers are registered during application initialisation on
// one thread, before any reader is looked up; afterwards it is only read.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_METADATAREADERS_H
#define QUORVAN_VESK_LIBRARY_METADATAREADERS_H

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TInterfaceRefPtr.h"
#include "Kestos/object/TRefPtr.h"

#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/Metadata.h"

#include <cstdint>
#include <functional>
#include <map>

class TMetadataReader : public TForgetable {
public:
  /// The version of the reader's output.
  virtual std::uint32_t Version() = 0;
  /// The update that describes the item at \p path.
  virtual quorvan::vesk_library::MetadataUpdate Read(const quorvan::filesystem::path& path) = 0;
};

class IMetadataReaderRegistry {
public:
  /// The process-wide registry, created on first use.
  static IMetadataReaderRegistry& Instance();

  /// The reader of the type, or null; the caller gets no counted reference.
  virtual TMetadataReader* ReaderForFileType(std::int32_t fileType) = 0;
  /// That reader's Version(), 0 without a reader.
  virtual std::uint32_t ReaderVersion(std::int32_t fileType) = 0;

protected:
  ~IMetadataReaderRegistry() = default;
};

class TMetadataReaderRegistry : public TForgetable, public IMetadataReaderRegistry {
public:
  TMetadataReader* ReaderForFileType(std::int32_t fileType) override;
  std::uint32_t ReaderVersion(std::int32_t fileType) override;

  /// Counts \p reader for the type and releases the reader registered
  /// before; null leaves the type without a reader.
  void RegisterReader(TMetadataReader* reader, std::int32_t fileType);

private:
  std::map<std::int32_t, TRefPtr<TMetadataReader>> mReaders;
};

/// RegisterReader, ReaderForFileType and ReaderVersion of the process-wide
/// registry.
void SRegisterMetadataReader(TMetadataReader* reader, std::int32_t fileType);
TMetadataReader* SMetadataReaderForFileType(std::int32_t fileType);
std::uint32_t SMetadataReaderVersion(std::int32_t fileType);

class IFolderProperties;

/// Where a folder reader finds the folder properties it describes folders
/// with; the process-wide browser's unless a test says otherwise.
using TFolderPropertiesSource = std::function<TInterfaceRefPtr<IFolderProperties>()>;
/// A folder reader as SRegisterFolderMetadataReader registers it.
TRefPtr<TMetadataReader> SMakeFolderMetadataReader(TFolderPropertiesSource source = {});

/// Registers one folder reader (version 8) for the folder types 71, 73, 72,
/// 76, 75 and 74. Its Read describes a folder through the process-wide
/// browser's folder properties and marks the core resource folders as
/// built-in content.
void SRegisterFolderMetadataReader();

/// The update of the reader of the path's type: a folder is typed by its
/// folder kind, anything else (also a path whose status cannot be read) by
/// its extension. The empty update when the type has no reader.
quorvan::vesk_library::MetadataUpdate SReadMetadataForPath(const quorvan::filesystem::path& path);

#endif // QUORVAN_VESK_LIBRARY_METADATAREADERS_H
