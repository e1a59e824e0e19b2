//===- MetadataReaders.cpp - Metadata reader registry ---------------------===//

#include "quorvan/vesk_library/MetadataReaders.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/vesk_library/FolderInfo.h"

#include <system_error>

namespace {

// A static local, built on first use.
TMetadataReaderRegistry& SharedRegistry() {
  // Released at exit, which releases every reader it still holds.
  static const TRefPtr<TMetadataReaderRegistry> registry(new TMetadataReaderRegistry);
  return *registry;
}

} // namespace

IMetadataReaderRegistry& IMetadataReaderRegistry::Instance() {
  return SharedRegistry();
}

// Gives null for a type with no reader. The registry keeps its own reference, so the caller gets
// the pointer without ownership.
TMetadataReader* TMetadataReaderRegistry::ReaderForFileType(std::int32_t fileType) {
  auto entry = mReaders.find(fileType);
  return entry == mReaders.end() ? nullptr : entry->second.Get();
}

// Gives 0 when no reader is registered for the type.
std::uint32_t TMetadataReaderRegistry::ReaderVersion(std::int32_t fileType) {
  TMetadataReader* reader = ReaderForFileType(fileType);
  return reader ? reader->Version() : 0;
}

// Registering again for a type replaces the reader held for it.
void TMetadataReaderRegistry::RegisterReader(TMetadataReader* reader, std::int32_t fileType) {
  // TRefPtr counts the new reader before it releases the old one.
  mReaders[fileType] = reader;
}

void SRegisterMetadataReader(TMetadataReader* reader, std::int32_t fileType) {
  SharedRegistry().RegisterReader(reader, fileType);
}

TMetadataReader* SMetadataReaderForFileType(std::int32_t fileType) {
  return IMetadataReaderRegistry::Instance().ReaderForFileType(fileType);
}

std::uint32_t SMetadataReaderVersion(std::int32_t fileType) {
  return IMetadataReaderRegistry::Instance().ReaderVersion(fileType);
}

quorvan::vesk_library::MetadataUpdate SReadMetadataForPath(const quorvan::filesystem::path& path) {
  std::error_code ec;
  // The status is taken with an error_code, so a failing status counts as "not a directory" and
  // the type is looked up as a file type.
  const quorvan::filesystem::file_status status = quorvan::filesystem::status(path, ec);
  // Directories are typed by SFolderFileType, which reads the folder's information and checks the
  // disk. All other paths are typed by AFileTypes.
  const std::uint32_t fileType = quorvan::filesystem::is_directory(status)
                                     ? SFolderFileType(path)
                                     : AFileTypes::FileTypeOfPath(path);
  TMetadataReader* reader =
      IMetadataReaderRegistry::Instance().ReaderForFileType(static_cast<std::int32_t>(fileType));
  // A type with no registered reader gives an empty update.
  if (!reader)
    return {};
  return reader->Read(path);
}
