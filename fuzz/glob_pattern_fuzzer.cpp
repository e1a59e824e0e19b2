// Caller patterns in GLOB and LIKE: any input text goes as a GLOB pattern to
// the plug-in device-id look-up and as a LIKE pattern to the file-name
// search, on an in-memory library with plug-ins and files on disk. Each
// call answers rows or none and never fails in SQL; the tables are left as
// they were.

#include "FuzzSupport.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

using fuzz::check;
namespace fs = quorvan::filesystem;

LFileSystem* gFileSystem = nullptr;
std::string gFolder;

// A set-up that fails says where, then aborts.
void require(bool condition, const char* what) {
  if (!condition)
    std::fprintf(stderr, "glob_pattern_fuzzer: set-up failed: %s\n", what);
  check(condition);
}

void removeFolder() {
  std::error_code error;
  std::filesystem::remove_all(gFolder, error);
}

// Plug-in rows and file rows: both searches only read, so they stay.
std::size_t tableRows() {
  return gFileSystem->SelectPlugins(0, 0, false).size() +
         gFileSystem->FindFilesByName(TString("%"), 0).size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFileSystem = new LFileSystem();
  gFileSystem->OpenInMemoryDatabase();
  require(gFileSystem->GetDatabase() != nullptr, "open");

  gFolder = (std::filesystem::temp_directory_path() / "glob-fuzz-XXXXXX").string();
  require(mkdtemp(gFolder.data()) != nullptr, "temporary folder");
  std::atexit(removeFolder);
  for (const char* name : {"kick [1].wav", "snare_100%.wav", "hat*?.wav"}) {
    const std::string file = gFolder + "/" + name;
    std::ofstream(file) << "RIFF data";
    require(gFileSystem->GetDatabase()->AddOrUpdateFileForPath(fs::path(file), std::nullopt) >= 1,
            "file row");
  }

  TFileDatabase& database = *gFileSystem->GetDatabase();
  database.SetLibraryFolders({{database.FindFileIdForPath(fs::path(gFolder)), 0, TString("Fuzz")}});

  const TPluginModuleLookup module = gFileSystem->SynchronizeModule(
      fs::path("/plug/A.so"), 1, 3, TString("D"), "f", fs::path("A.so"));
  require(module.mModuleId >= 1, "module");
  for (const char* deviceId : {"device:vst:[alpha]", "device:au:be*ta?", "device:undefined:%_"}) {
    const std::uint32_t plugin = gFileSystem->InsertPluginCandidate(module.mModuleId, TString("p"));
    gFileSystem->ConfirmPlugin(plugin, TString(deviceId), TString("p"), TString("V"), TString("1"),
                               TString("2"), 0);
  }
  require(gFileSystem->GetDeviceIdsByGlob(3, TString("device:*")).size() == 3, "device ids");
  require(gFileSystem->FindFilesByName(TString("%.wav"), 0).size() == 3, "file names");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint32_t mask = size > 0 ? data[0] % 4 : 3;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TString pattern = TString::FromUtf8(size > 0 ? text.substr(1) : text);
  try {
    check(gFileSystem->GetDeviceIdsByGlob(mask, pattern).size() <= 3);
    check(gFileSystem->FindFilesByName(pattern, 0).size() <= 3);
  } catch (const std::exception&) {
    check(false);
  }
  check(tableRows() == 6);
  return 0;
}
