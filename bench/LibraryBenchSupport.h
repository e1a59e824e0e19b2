// What the benchmarks on a written library share: a library of places of
// folders of samples (every tenth a piano, an instrument; the rest audio
// effects) written once through the database's writers in one transaction
// and analysed, in a temporary folder removed at exit, and the browser
// opened on it. Each program says how its folders are named, what its
// place rows carry and what else its library holds.
//
// Thread-safety: one benchmark thread.
#pragma once

#include "SqliteBenchSupport.h"

#include "Kestos/environment/TestEnv.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace librarybench {

using quorvan::vesk_library::Metadata;
using sqlitebench::check;

// Every this many files in a folder, from the first, is a piano.
constexpr int kPianoEvery = 10;
// The library the programs measure: 100,000 samples.
constexpr int kPlaces = 20;
constexpr int kFoldersPerPlace = 50;
constexpr int kFilesPerFolder = 100;

struct LibraryShape {
  int places = kPlaces;
  int foldersPerPlace = kFoldersPerPlace;
  int filesPerFolder = kFilesPerFolder;
  // The folder's path below its place; every folder on the way is a row.
  std::function<std::string(int folder)> folderName{};
  // The metadata of a place's row; none when unset.
  std::function<std::optional<Metadata>(int place)> placeMetadata{};
  // More rows, written after the samples and before the places are set.
  std::function<void(TFileDatabase&)> more{};
  // Replaced after the places are set, unless empty.
  std::vector<TVirtualFolderDefinition> virtualFolders{};
};

inline void Commit(quorvan::database::Transaction& transaction) {
  std::error_code error;
  transaction.commit(error);
  check(!error);
}

class BenchLibrary {
public:
  BenchLibrary(const std::string& name, LibraryShape shape)
      : mFolder(name), mShape(std::move(shape)) {}

  std::string Path(const std::string& relative) const {
    return mFolder.GetPath().string() + "/library/" + relative;
  }
  std::string PlacePath(int place) const { return Path("place " + std::to_string(place)); }
  std::string FolderPath(int place, int folder) const {
    return PlacePath(place) + "/" + mShape.folderName(folder);
  }

  // Even places are of kind 0 (the core library), odd ones of kind 6.
  static std::uint32_t PlaceKind(int place) { return place % 2 == 0 ? 0u : 6u; }

  // The browser on the library, written on first use.
  LFileSystem& Browser() {
    if (!mBrowser.Get()) {
      const std::string file = mFolder.GetPath().string() + "/db/files.db";
      std::filesystem::create_directories(mFolder.GetPath().string() + "/db");
      {
        TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
        database->OpenAndFlag(quorvan::filesystem::path(file), TUpgradeCallback());
        Write(*database);
        database->Close();
      }
      mBrowser = new LFileSystem();
      mBrowser->OpenDatabase(quorvan::filesystem::path(file), 1, 0, 0);
    }
    return *mBrowser.Get();
  }

private:
  // Adds the folder \p relative to its place and every folder on the way;
  // returns the folder's id.
  std::uint32_t AddFolders(int place, const std::string& relative, TFileDatabase& database) {
    std::uint32_t id = 0;
    std::string path = PlacePath(place);
    for (const auto& part : std::filesystem::path(relative)) {
      path += "/" + part.string();
      std::filesystem::create_directories(path);
      id = database.AddOrUpdateFileForPath(quorvan::filesystem::path(path), std::nullopt);
      check(id >= 1);
    }
    return id;
  }

  void WriteSamples(std::uint32_t folderId, std::uint32_t waveType, TFileDatabase& database) {
    for (int item = 0; item < mShape.filesPerFolder; ++item) {
      const bool piano = item % kPianoEvery == 0;
      Metadata metadata;
      metadata.mVersion = 1;
      metadata.setValue<std::string>(SFourCharCode("DvTy"), piano ? "Instrument" : "Audio Effect");
      database.InsertFile(
          0, folderId,
          TString::FromUtf8((piano ? "piano " : "sample ") + std::to_string(item) + ".wav"),
          1600000000, 4096, waveType, 3, true, metadata);
    }
  }

  void Write(TFileDatabase& database) {
    const std::uint32_t waveType = AFileTypes::TypeIdForFileType(
        AFileTypes::FileTypeOfPath(quorvan::filesystem::path("x.wav")));
    quorvan::database::Transaction transaction;
    database.BeginTransaction(transaction, true);
    std::vector<TLibraryFolder> places;
    for (int place = 0; place < mShape.places; ++place) {
      std::filesystem::create_directories(PlacePath(place));
      const std::uint32_t placeId = database.AddOrUpdateFileForPath(
          quorvan::filesystem::path(PlacePath(place)),
          mShape.placeMetadata ? mShape.placeMetadata(place) : std::nullopt);
      check(placeId >= 1);
      places.push_back({placeId, PlaceKind(place), TString("place")});
      for (int folder = 0; folder < mShape.foldersPerPlace; ++folder)
        WriteSamples(AddFolders(place, mShape.folderName(folder), database), waveType, database);
    }
    if (mShape.more)
      mShape.more(database);
    database.SetLibraryFolders(places);
    if (!mShape.virtualFolders.empty())
      database.ReplaceVirtualFolders(mShape.virtualFolders);
    Commit(transaction);
    sqlitebench::Exec(database.GetConnection()->GetConnection(), "ANALYZE");
  }

  NTestEnv::TTempFolder mFolder;
  LibraryShape mShape;
  TRefPtr<LFileSystem> mBrowser;
};

} // namespace librarybench
