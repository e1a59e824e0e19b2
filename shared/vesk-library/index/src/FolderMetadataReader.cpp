//===- FolderMetadataReader.cpp - The metadata reader of folders ----------===//

#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/environment/IAppEnv.h"
#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/MetadataReaders.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <system_error>
#include <utility>
#include <vector>

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::MetadataUpdate;

namespace {

// The built-in flag that MarkCoreFolder forces on.
constexpr std::uint32_t kBuiltinContentKey = SFourCharCode("FoBt");
// Each of these file types is registered, in this order, with one shared reader instance.
constexpr std::int32_t kFolderTypesInOrder[] = {71, 73, 72, 76, 75, 74};

// Kept until exit; without an environment there are none.
const std::vector<fs::path>& CoreResourceFolders() {
  // Built once, on the first call. Core folders the environment reports after that are not seen.
  static const std::vector<fs::path> folders = [] {
    NAppEnv::TAppEnvRef appEnv = NAppEnv::SCurrentAppEnvRef();
    return appEnv ? appEnv->CoreResourceFolders() : std::vector<fs::path>();
  }();
  return folders;
}

class TFolderMetadataReader final : public TMetadataReader {
public:
  explicit TFolderMetadataReader(TFolderPropertiesSource source) : mSource(std::move(source)) {}

  // Stamped into every update that Read returns.
  std::uint32_t Version() override { return 8; }

  // Starts from an update that deletes all transient values. A non-directory, or a status error,
  // keeps only that deletion plus any core marking. If an exception is thrown, it is logged and
  // the update built so far is returned. The version is set in every case.
  MetadataUpdate Read(const fs::path& path) override {
    MetadataUpdate update;
    update.deleteAllTransient();
    try {
      std::error_code error;
      // The assignment replaces the whole update, including the transient deletion made above.
      if (fs::is_directory(path, error))
        update = Describe(path);
      MarkCoreFolder(path, update);
    } catch (const TException& exception) {
      quorvan::logging::openDefaultLine(quorvan::logging::Level::error)
          << "Exception while extracting metadata for folder " << fs::escape_path(path) << ": "
          << exception.GetMessageUtf8();
    }
    update.mVersion = Version();
    return update;
  }

private:
  MetadataUpdate Describe(const fs::path& folder) const {
    // The injected source is used when set; otherwise the file system instance supplies the
    // properties.
    const TInterfaceRefPtr<IFolderProperties> properties =
        mSource ? mSource() : LFileSystem::GetInstance()->GetFolderPropertiesForReader();
    TProjectFolderInfo info;
    properties->ReadFolderInfo(folder, info);
    return properties->MakeFolderMetadataUpdate(folder, info);
  }

  // Whatever the folder's own information says, a core folder is built-in.
  static void MarkCoreFolder(const fs::path& path, MetadataUpdate& update) {
    for (const fs::path& core : CoreResourceFolders()) {
      // The comparison is exact, with no normalization. Old values are deleted first, so the key
      // ends up holding exactly one value of 1.
      if (path.compare(core) == 0) {
        update.deleteAllFor(kBuiltinContentKey);
        update.add<std::int64_t>(kBuiltinContentKey, 1);
        return;
      }
    }
  }

  TFolderPropertiesSource mSource;
};

} // namespace

// Passing no source makes Describe fall back to the file system's folder properties.
TRefPtr<TMetadataReader> SMakeFolderMetadataReader(TFolderPropertiesSource source) {
  return TRefPtr<TMetadataReader>(new TFolderMetadataReader(std::move(source)));
}

// One reader object serves all six folder types. The registry keeps its own references to it.
void SRegisterFolderMetadataReader() {
  const TRefPtr<TMetadataReader> reader = SMakeFolderMetadataReader();
  for (std::int32_t fileType : kFolderTypesInOrder)
    SRegisterMetadataReader(reader.Get(), fileType);
}
