// What the benchmarks on a written library share: a library of places of
// folders of samples (every tenth a piano, an instrument; the rest audio
// effects) written once through the database's writers in one transaction
// and analysed, in a temporary folder removed at exit, and the browser
// opened on it. Each program says how its folders are named, what its
// place rows carry and what else its library holds.
//
// Thread-safety: one benchmark thread.
#pragma once

#include "SampleWords.h"
#include "SqliteBenchSupport.h"

#include "Kestos/environment/TestEnv.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/logging/LogBackend.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/browser/IFileSystemUpdate.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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

// The library's SQL functions and its tokenizer on a raw connection: what
// the library's statements and its search table need.
inline void RegisterLibrarySqlSupport(sqlite3* connection) {
  SRegisterFileDatabaseSqlFunctions(connection);
  sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1, nullptr);
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_stmt* registration = nullptr;
  check(sqlite3_prepare_v2(connection, "SELECT fts3_tokenizer(?1, ?2)", -1, &registration,
                           nullptr) == SQLITE_OK);
  sqlite3_bind_text(registration, 1, "QuorvanTokenizer", -1, SQLITE_STATIC);
  sqlite3_bind_blob(registration, 2, &module, sizeof module, SQLITE_STATIC);
  check(sqlite3_step(registration) == SQLITE_ROW);
  sqlite3_finalize(registration);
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

// A library filled the way a scan fills it: empty files on disk in folders
// of places, the places set first, then every folder and file added through
// IFileSystemUpdate::AddOrUpdatePath with a few metadata values (device
// type, genre, artist; the places' folders are packs), in one transaction,
// with the statistics trigger attached as the browser attaches it. Names
// are two to four words of a fixed list run together, so that a word or a
// prefix finds a few percent of the files.
struct ScanShape {
  int files = 100000;
  int filesPerFolder = 100;
  int places = 10;

  int Folders() const { return files / filesPerFolder; }
  int FoldersPerPlace() const { return Folders() / places; }
};

// The browser's options for a scanned library: writable, WAL, and the
// statistics trigger checked every kScanTriggerValue + 1 changes with a
// stale factor of kScanStalePercent.
constexpr std::uint32_t kScanOptions = TFileDatabase::kOptionWritable |
                                       TFileDatabase::kOptionUseWal |
                                       TFileDatabase::kOptionStatsTrigger;
constexpr std::uint32_t kScanTriggerValue = 100;
constexpr std::int32_t kScanStalePercent = 20;

// The library's log lines (a check of the statistics every few files of a
// scan) would drown the benchmark's table.
inline void SilenceLibraryLogs() {
  quorvan::logging::configure({});
  quorvan::logging::applyConfiguration("Scanner", quorvan::logging::Configuration());
}

// The library's browser as a host opens it.
inline TRefPtr<LFileSystem> OpenScannedBrowser(const std::string& file) {
  TRefPtr<LFileSystem> browser(new LFileSystem());
  browser->OpenDatabase(quorvan::filesystem::path(file), kScanOptions, kScanTriggerValue,
                        kScanStalePercent);
  check(browser->IsDatabaseUsable());
  browser->RegenerateStatsIfAbsent();
  return browser;
}

class ScannedLibrary {
public:
  // Builds the library in \p folder, or takes the one a run before left
  // there.
  ScannedLibrary(const std::string& folder, ScanShape shape)
      : mRoot(folder + "/library"), mFile(folder + "/files.db"), mShape(shape) {
    if (!std::filesystem::exists(mFile))
      Scan();
  }

  const std::string& File() const { return mFile; }
  const ScanShape& Shape() const { return mShape; }

  std::string PlacePath(int place) const { return mRoot + "/place " + std::to_string(place); }
  std::string FolderPath(int folder) const {
    return PlacePath(folder / mShape.FoldersPerPlace()) + "/folder " + std::to_string(folder);
  }
  std::string FilePath(int file) const {
    return FolderPath(file / mShape.filesPerFolder) + "/" + FileName(file);
  }

  static std::string FileName(int file) {
    static const char* const kSeparators[] = {"", " ", "_", "-"};
    std::uint64_t state = 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(file);
    auto next = [&state](std::uint64_t bound) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      return (state >> 33) % bound;
    };
    std::string name;
    const int words = 2 + static_cast<int>(next(3));
    for (int word = 0; word < words; ++word) {
      if (word > 0)
        name += kSeparators[next(std::size(kSeparators))];
      name += bench::kSampleWords[next(std::size(bench::kSampleWords))];
    }
    return name + " " + std::to_string(file) + ".wav";
  }

private:
  static quorvan::vesk_library::MetadataUpdate FileMetadata(int file) {
    static const char* const kGenres[] = {"House", "Techno", "Hip Hop", "Ambient",
                                          "Jazz",  "Disco",  "Dub",     "Trap"};
    quorvan::vesk_library::MetadataUpdate update;
    update.add<std::string>(SFourCharCode("DvTy"),
                            file % kPianoEvery == 0 ? "Instrument" : "Audio Effect");
    update.add<std::string>(SFourCharCode("genr"), kGenres[file % std::size(kGenres)]);
    update.add<std::string>(SFourCharCode("arts"), "Artist " + std::to_string(file % 50));
    return update;
  }

  void Scan() {
    for (int file = 0; file < mShape.files; ++file) {
      if (file % mShape.filesPerFolder == 0)
        std::filesystem::create_directories(FolderPath(file / mShape.filesPerFolder));
      std::ofstream(FilePath(file), std::ios::binary).flush();
    }
    TRefPtr<LFileSystem> browser = OpenScannedBrowser(mFile + ".building");
    IFileSystemUpdate& update = *browser;
    const quorvan::vesk_library::MetadataUpdate none;
    TInterfaceRefPtr<IDatabaseTransaction> transaction = update.BeginTransaction();
    // Each place's folder is a pack, as its folder information tells a scan.
    quorvan::vesk_library::MetadataUpdate pack;
    pack.mFileType = SFourCharCode("lfld");
    std::vector<TLibraryFolder> places;
    for (int place = 0; place < mShape.places; ++place) {
      const std::uint32_t id =
          update.AddOrUpdatePath(quorvan::filesystem::path(PlacePath(place)), pack);
      check(id >= 1);
      places.push_back({id, BenchLibrary::PlaceKind(place), TString("place")});
    }
    browser->SetLibraryFolders(places);
    for (int file = 0; file < mShape.files; ++file) {
      if (file % mShape.filesPerFolder == 0)
        check(update.AddOrUpdatePath(
                  quorvan::filesystem::path(FolderPath(file / mShape.filesPerFolder)), none) >= 1);
      check(update.AddOrUpdatePath(quorvan::filesystem::path(FilePath(file)), FileMetadata(file)) >=
            1);
    }
    transaction->Commit();
    browser = TRefPtr<LFileSystem>();
    // Only a finished library takes the name a later run reuses.
    std::filesystem::rename(mFile + ".building", mFile);
  }

  std::string mRoot;
  std::string mFile;
  ScanShape mShape;
};

} // namespace librarybench
