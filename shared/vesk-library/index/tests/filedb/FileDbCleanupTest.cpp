#include "FileDatabaseFixture.h"
#include "UsageDataCapture.h"

#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/environment/TBaseAppEnv.h"
#include "Kestos/files/AFileTypes.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/vesk_library/BuiltinDevices.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/ILibrarySliceRegistry.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TFileDbCleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

// Metadata keys that the suite writes and the queries below read. The pack key holds the core
// library's pack id as text; the two built-in keys hold 1.
constexpr std::uint32_t kPackId = SFourCharCode("PaId");
constexpr std::uint32_t kBuiltin = SFourCharCode("FoBt");
constexpr std::uint32_t kInherited = SFourCharCode("FoIC");
constexpr std::uint32_t kGenre = SFourCharCode("genr");
constexpr std::uint32_t kKeyword = SFourCharCode("Keyw");
// Both flag bits that the mark pass sets or clears; 136 in the raw SQL below is this same value.
constexpr std::uint32_t kMarked = 8 | 128;

using filedbtest::ScopedEventWriter;

// An application environment that knows only its core resource folders.
class TCoreFoldersAppEnv : public NAppEnv::TBaseAppEnv {
public:
  explicit TCoreFoldersAppEnv(std::vector<path> folders) : mFolders(std::move(folders)) {}
  std::vector<path> CoreResourceFolders() const override { return mFolders; }

  TString PreviousPreferencesInfo() const override { return {}; }
  path PreferencesFolder() const override { return {}; }
  path CacheFolder() const override { return {}; }
  path UserMusicFolder(bool) const override { return {}; }
  path DatabaseFolder() const override { return {}; }
  path UserBaseFolder() const override { return {}; }
  path UserDocumentsFolder() const override { return {}; }
  TString UserName() const override { return {}; }
  path SystemTempFolder() const override { return {}; }
  path SystemTempFolderAlias() const override { return {}; }
  path ProgramFolder() const override { return {}; }
  path ResourcesFolder() const override { return {}; }
  path RoamingCacheFolder() const override { return {}; }
  path FileDatabasePathForVersion() const override { return {}; }
  path DatabaseCacheFolder() const override { return {}; }
  path EmojiFontPath() const override { return {}; }
  path DocsFolder() const override { return {}; }
  path LegalFolder() const override { return {}; }
  path AppTempFolderAlias() const override { return {}; }

private:
  std::vector<path> mFolders;
};

// Installs a TCoreFoldersAppEnv as the current environment and puts the previous one back when it
// is destroyed.
class ScopedAppEnv {
public:
  explicit ScopedAppEnv(std::vector<fs::path> coreFolders)
      : mPrevious(NAppEnv::SCurrentAppEnvRef()) {
    NAppEnv::SSetCurrentAppEnv(
        NAppEnv::TAppEnvRef::Of(new TCoreFoldersAppEnv(std::move(coreFolders))));
  }
  ~ScopedAppEnv() { NAppEnv::SSetCurrentAppEnv(std::move(mPrevious)); }
  ScopedAppEnv(const ScopedAppEnv&) = delete;
  ScopedAppEnv& operator=(const ScopedAppEnv&) = delete;

private:
  NAppEnv::TAppEnvRef mPrevious;
};

// A slice that answers only its folder.
class TFolderSlice : public TForgetable, public ILibrarySlice {
public:
  explicit TFolderSlice(fs::path folder) : mFolder(std::move(folder)) {}
  fs::path GetFolder() const override { return mFolder; }

private:
  fs::path mFolder;
};

// Knows one slice: the core pack's.
class TCoreSliceRegistry : public TForgetable, public ILibrarySliceRegistry {
public:
  explicit TCoreSliceRegistry(fs::path folder) : mFolder(std::move(folder)) {}
  TSliceRef GetSliceForFolder(const fs::path&) override { return {}; }
  TSliceRef GetSliceForId(const TString&) override { return {}; }
  TSliceRef GetSliceForPack(const TString& packId) override {
    if (packId != SCoreLibraryPackId())
      return {};
    return TSliceRef(new TFolderSlice(mFolder));
  }
  bool IsSliceFolder(const fs::path&) override { return false; }
  bool IsPackAvailable(const TString&) override { return false; }
  TString GetSliceName(const TString&) override { return {}; }
  std::vector<TSliceRef> GetAllSlices() override { return {}; }

private:
  fs::path mFolder;
};

// Hands the browser a registry and puts the previous one back.
class ScopedSliceRegistry {
public:
  // Keeps the registry that was set before, so that the destructor can restore it.
  explicit ScopedSliceRegistry(fs::path coreFolder)
      : mPrevious(LFileSystem::GetInstance()->GetLibrarySliceRegistry()) {
    LFileSystem::GetInstance()->SetLibrarySliceRegistry(
        TInterfaceRefPtr<ILibrarySliceRegistry>(new TCoreSliceRegistry(std::move(coreFolder))));
  }
  ~ScopedSliceRegistry() { LFileSystem::GetInstance()->SetLibrarySliceRegistry(mPrevious); }
  ScopedSliceRegistry(const ScopedSliceRegistry&) = delete;
  ScopedSliceRegistry& operator=(const ScopedSliceRegistry&) = delete;

private:
  TInterfaceRefPtr<ILibrarySliceRegistry> mPrevious;
};

// The lines that match \p re as a whole (std::regex_match, not search), in their order.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& re) {
  std::vector<std::string> found;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
               [&](const std::string& line) { return std::regex_match(line, std::regex(re)); });
  return found;
}

// A library on disk and in a database, built once per suite through the
// database's writers (paths below the suite's tree):
//   lib/Drums/kick.wav     lib is a place; kick carries a keyword
//   old/sub/a.wav, old/b.wav
//   core/x.wav             core: 'pack-unique-id' of the core library
//   builtin/y.wav          builtin: 'builtin-content' 1
//   inherited/z.wav        inherited: 'builtin-content' 1, 'inherited-builtin-content' 1
//   resources/r.wav        resources: 'inherited-builtin-content' 1
//   slice/s.wav            slice: 'inherited-builtin-content' 1
//   gone/g.wav             gone: core pack, no longer on disk
//   <plugins>/Synths/Pad   a plug-in
class FileDbCleanupTest : public filedbtest::LibraryFixture<FileDbCleanupTest> {
protected:
  static void SetUpTestSuite() {
    // The library lies at "/db/files.db" in its own folder, so it does not sit among the files
    // below it.
    TRefPtr<TFileDatabase> database = PrepareLibrary("filedb-cleanup", "/db/files.db");
    const std::string root = Root();
    for (const char* file :
         {"/lib/Drums/kick.wav", "/old/sub/a.wav", "/old/b.wav", "/core/x.wav", "/builtin/y.wav",
          "/inherited/z.wav", "/resources/r.wav", "/slice/s.wav", "/gone/g.wav"}) {
      std::filesystem::create_directories(std::filesystem::path(root + file).parent_path());
      // Real files on disk, so that SFileRecordFromDisk and AFileTypes see existing paths.
      std::ofstream(root + file) << "RIFF data";
    }
    Metadata kick;
    kick.addValue<std::string>(kKeyword, "Drums|Kick");
    database->AddOrUpdateFileByName(DiskRecord("/lib/Drums/kick.wav"), kick);
    // No folder row is added here for /old, /old/sub or /lib/Drums; the tests still look them up
    // by path, so they must come from adding the files.
    for (const char* file : {"/old/sub/a.wav", "/old/b.wav", "/core/x.wav", "/builtin/y.wav",
                             "/inherited/z.wav", "/resources/r.wav", "/slice/s.wav", "/gone/g.wav"})
      database->AddOrUpdateFileByName(DiskRecord(file), std::nullopt);
    Metadata core;
    core.addValue<std::string>(kPackId, SCoreLibraryPackId().ToUtf8String());
    Metadata builtin;
    builtin.addValue<std::int64_t>(kBuiltin, 1);
    // A copy of builtin, so inherited carries both keys while inheritedOnly carries just the
    // inherited one.
    Metadata inherited = builtin;
    inherited.addValue<std::int64_t>(kInherited, 1);
    Metadata inheritedOnly;
    inheritedOnly.addValue<std::int64_t>(kInherited, 1);
    for (const auto& [folder, metadata] :
         std::vector<std::pair<const char*, const Metadata*>>{{"/core", &core},
                                                              {"/builtin", &builtin},
                                                              {"/inherited", &inherited},
                                                              {"/resources", &inheritedOnly},
                                                              {"/slice", &inheritedOnly},
                                                              {"/gone", &core}})
      database->AddOrUpdateFileByName(DiskRecord(folder), *metadata);
    // The place row ties /lib's file id to kind 0 and the name "Library"; it is what the mark pass
    // treats as used.
    const std::uint32_t lib = database->FindFileIdForPath(Path("/lib"));
    TDbStatementGuard place(database->FindStatement(KInsertLibraryFolderStmt));
    place->BindInt64(":fileid", lib).BindInt(":kind", 0).BindText(":name", TString("Library"));
    place->Exec();
    TPluginInfo pad{TString("Pad"), TString("Synths"), TString("device:vst3:pad"), TString()};
    // The plug-in is added with an identity strategy keyed by its device id, not by name.
    TFileDatabase::TPluginResourceIdentityStrategy strategy(*database, pad.mDeviceId);
    database->AddOrUpdateFile(SFileRecordFromPlugin(pad), std::nullopt, strategy);
    database->Close();
    // Removed only after Close, so the database keeps rows for gone and g.wav while their path has
    // left the disk.
    std::filesystem::remove_all(root + "/gone");
  }
  static TFileRecord DiskRecord(const std::string& relative) {
    const fs::path path = Path(relative);
    return SFileRecordFromDisk(path, AFileTypes::FileTypeOfPath(path));
  }
  // The row id for a path below the tree; the tests treat 0 as not found.
  std::uint32_t Id(const std::string& relative) { return Db().FindFileIdForPath(Path(relative)); }
  TFileDbCleanup& Cleanup() { return Db().GetFileDbCleanup(); }

  // Every row as "name flags", ordered by id.
  std::vector<std::string> FileFlags() {
    // Ordered by file_id, so two snapshots compare element by element.
    return OwnRows("SELECT name, flags FROM files ORDER BY file_id");
  }
  std::string OneValue(const std::string& sql) {
    const std::vector<std::string> rows = OwnRows(sql);
    // "(none)" when the query returns no row.
    return rows.empty() ? std::string("(none)") : rows.front();
  }
  // "m|a": metadata rows and ancestor rows that point at a file id no longer in files. "0|0" means
  // a deletion took its dependent rows with it.
  std::string OrphanCounts() {
    return OneValue("SELECT (SELECT COUNT(*) FROM metadata WHERE file_id NOT IN"
                    " (SELECT file_id FROM files)),"
                    " (SELECT COUNT(*) FROM ancestors WHERE file_id NOT IN"
                    " (SELECT file_id FROM files) OR ancestor_id NOT IN"
                    " (SELECT file_id FROM files))");
  }
  // Names of the rows whose metadata holds the inherited key with value_id 1; the set drops
  // repeated names.
  std::set<std::string> InheritedNames() {
    const std::vector<std::string> rows =
        OwnRows("SELECT f.name FROM metadata AS m INNER JOIN files AS f ON f.file_id = m.file_id"
                " WHERE m.key = " +
                std::to_string(kInherited) + " AND m.value_id = 1");
    return {rows.begin(), rows.end()};
  }
};

TEST_F(FileDbCleanupTest, MarkSparesUsedPlacesTheirTreesAndAncestorsAndCoreContent) {
  ScopedEventWriter events;
  logtest::CapturedLines log;
  Cleanup().MarkUnusedFiles();

  // The mark as the rows of each part of the library must carry it.
  const std::string tree = sTree->GetPath().string();
  struct Case {
    const char* what;
    std::vector<std::string> items;
    std::uint32_t flags;
  };
  // Items reachable from the place, the root tree above it, and core or built-in content end with
  // both bits clear; the /old tree and inherited content end with both set.
  const std::vector<Case> cases = {
      {"a used place and its tree", {"/lib", "/lib/Drums", "/lib/Drums/kick.wav"}, 0},
      {"the tree that holds the place", {""}, 0},
      {"no place reaches them", {"/old", "/old/sub", "/old/sub/a.wav", "/old/b.wav"}, kMarked},
      {"core pack and built-in content", {"/core", "/core/x.wav", "/builtin", "/builtin/y.wav"}, 0},
      {"inherited built-in content",
       {"/inherited", "/inherited/z.wav", "/resources/r.wav", "/slice/s.wav"},
       kMarked},
  };
  for (const Case& c : cases) {
    for (const std::string& item : c.items) {
      const std::uint32_t id = Id(item);
      // ASSERT stops the test at once, since a missing row would give id 0 and a meaningless flag
      // read.
      ASSERT_GT(id, 0u) << c.what << " " << item;
      EXPECT_EQ(Db().GetFileFlags(id) & kMarked, c.flags) << c.what << " " << item;
    }
  }
  // The root is an ancestor of the place too. The folder that left the disk
  // has no path, so it stays marked. The virtual roots are used places.
  EXPECT_EQ(OneValue("SELECT flags & 136 FROM files WHERE parent_id = 0 AND name = '/'"), "0");
  // gone and g.wav carry the core pack id but no longer exist on disk, so both keep both bits
  // (136).
  EXPECT_EQ(OneValue("SELECT COUNT(*) FROM files WHERE name IN ('gone', 'g.wav') AND flags & 136 "
                     "= 136"),
            "2");
  // Names like '<...>' are the virtual roots; neither they nor anything listed under them in
  // ancestors may carry bit 8.
  EXPECT_EQ(OneValue("SELECT COUNT(*) FROM files WHERE flags & 8 = 8 AND (name LIKE '<%>' OR"
                     " file_id IN (SELECT a.file_id FROM ancestors AS a INNER JOIN files AS r"
                     " ON r.file_id = a.ancestor_id WHERE r.name LIKE '<%>'))"),
            "0");

  const std::vector<std::string> lines = log.Lines();
  // Only /core and /builtin are logged as protected; inherited content gets no such line.
  EXPECT_EQ(Matching(lines, "info: DatabaseGC: Protect core content folder at .*"),
            (std::vector<std::string>{"info: DatabaseGC: Protect core content folder at " + tree +
                                          "/core from being garbage-collected",
                                      "info: DatabaseGC: Protect core content folder at " + tree +
                                          "/builtin from being garbage-collected"}));
  EXPECT_EQ(Matching(lines, "info: DatabaseGC: Marking unused files\\. Time: [0-9]+").size(), 1u)
      << ::testing::PrintToString(lines);
  // Exactly one usage event, a JSON object whose time is any run of digits.
  ASSERT_EQ(events.Lines().size(), 1u);
  EXPECT_TRUE(std::regex_match(
      events.Lines()[0], std::regex(R"(gc-db \{"sweep-unused-files":"mark","time":[0-9]+\})")))
      << events.Lines()[0];
}

TEST_F(FileDbCleanupTest, ANewMarkClearsTheOldOneButKeepsOutdated) {
  // After this first mark /old and its files carry both bits.
  Cleanup().MarkUnusedFiles();
  const std::uint32_t old = Id("/old");
  // Makes /old a used place before marking again.
  TDbStatementGuard place(Db().FindStatement(KInsertLibraryFolderStmt));
  place->BindInt64(":fileid", old).BindInt(":kind", 0).BindText(":name", TString("Old"));
  place->Exec();
  Cleanup().MarkUnusedFiles();
  // The second pass clears bit 8 for the new place's tree but leaves bit 128 on it.
  for (const char* item : {"/old", "/old/sub/a.wav", "/old/b.wav"})
    EXPECT_EQ(Db().GetFileFlags(Id(item)) & kMarked, 128u) << item;
  // Content that no place reaches keeps both bits through the second pass.
  EXPECT_EQ(Db().GetFileFlags(Id("/inherited/z.wav")) & kMarked, kMarked);
}

TEST_F(FileDbCleanupTest, SweepDeletesLeavesFirstAndTheirDependentRows) {
  Cleanup().MarkUnusedFiles();
  // The names left unmarked after the mark pass, in id order; the sweep must leave exactly these
  // rows.
  const std::string survivors = OneValue("SELECT group_concat(name, ',') FROM (SELECT name FROM"
                                         " files WHERE flags & 8 = 0 ORDER BY file_id)");
  // Leaves (a, b, x... of unused folders) first, then sub and the emptied
  // folders, then old.
  for (const std::uint32_t expected : {6u, 5u, 1u, 0u}) {
    EXPECT_EQ(Cleanup().DeleteSomeUnusedFiles(1000), expected);
    // Run after every pass, so that no pass leaves orphaned metadata or ancestor rows.
    EXPECT_EQ(OrphanCounts(), "0|0") << expected;
  }
  EXPECT_EQ(OneValue("SELECT group_concat(name, ',') FROM (SELECT name FROM files"
                     " ORDER BY file_id)"),
            survivors);
  // Nothing marked is left once a call returns 0.
  EXPECT_EQ(Cleanup().LoadStatisticCounts().mMarkedFiles, 0u);
}

TEST_F(FileDbCleanupTest, SweepOfManyLeavesGoesInBatches) {
  // A fresh template rather than the library, so only the rows added below are counted.
  RestoreCopy();
  Open();
  // 2,500 leaves beside a place (their folder is the place's ancestor and
  // stays), each with a metadata row.
  {
    quorvan::database::Transaction transaction;
    // One transaction for all 2,500 inserts, committed at the end of the block.
    Db().BeginTransaction(transaction, true);
    Metadata genre;
    genre.addValue<std::string>(kGenre, "Techno");
    for (int i = 0; i < 2500; ++i) {
      // Absolute paths that lie outside the suite's tree and need not exist on disk.
      const fs::path path("/sweep/f" + std::to_string(i) + ".wav");
      Db().AddOrUpdateFileByName(SFileRecordFromDisk(path, AFileTypes::FileTypeOfPath(path)),
                                 genre);
    }
    // The place's folder is /sweep/lib; /sweep is its ancestor and so stays unmarked, while its
    // other children are all marked.
    const std::uint32_t lib =
        Db().AddOrUpdateFileByName(SFileRecordFromPath(fs::path("/sweep/lib")), std::nullopt);
    TDbStatementGuard place(Db().FindStatement(KInsertLibraryFolderStmt));
    place->BindInt64(":fileid", lib).BindInt(":kind", 0).BindText(":name", TString("Lib"));
    place->Exec();
    SCommitTransaction(transaction);
  }
  Cleanup().MarkUnusedFiles();
  ASSERT_EQ(Cleanup().LoadStatisticCounts().mMarkedFiles, 2500u);
  ASSERT_EQ(OneValue("SELECT COUNT(*) FROM metadata"), "2500");

  struct Batch {
    std::uint32_t deleted;
    std::uint32_t marked;
  };
  // The limit caps each call: 2,500 marked become 1,500, then 500, then 0, and a fourth call
  // deletes nothing. Metadata follows the marked count, since each leaf has one metadata row.
  for (const Batch& batch : std::vector<Batch>{{1000, 1500}, {1000, 500}, {500, 0}, {0, 0}}) {
    EXPECT_EQ(Cleanup().DeleteSomeUnusedFiles(1000), batch.deleted);
    const TDbStatisticCounts counts = Cleanup().LoadStatisticCounts();
    EXPECT_EQ(counts.mMarkedFiles, batch.marked);
    EXPECT_EQ(counts.mMetadata, batch.marked);
    EXPECT_EQ(OrphanCounts(), "0|0") << batch.deleted;
  }
  // Only the three unmarked rows survive the sweep.
  EXPECT_EQ(Cleanup().LoadStatisticCounts().mUnmarkedFiles, 3u); // "/", sweep, lib
}

TEST_F(FileDbCleanupTest, RemovalTakesInheritedFoldersUnlessTheyAreCurrentCoreContent) {
  struct Case {
    const char* what;
    bool coreResources;
    bool coreSlice;
    std::set<std::string> removed;
  };
  // A folder is spared only while the current environment names it as a core resource folder or
  // the core slice points at it; /inherited is removed in every case.
  const std::vector<Case> cases = {
      {"nothing protects them", false, false, {"inherited", "resources", "slice"}},
      {"a core resource folder", true, false, {"inherited", "slice"}},
      {"the core slice's folder", false, true, {"inherited", "resources"}},
      {"both", true, true, {"inherited"}},
  };
  const std::set<std::string> candidates = {"inherited", "resources", "slice"};
  for (const Case& c : cases) {
    // A fresh library for each case, so the previous case's removals do not carry over.
    RestoreLibrary();
    // Declared inside the loop, so each case's environment and registry are gone before the next
    // case begins; the registry is destroyed first.
    std::optional<ScopedAppEnv> appEnv;
    if (c.coreResources)
      appEnv.emplace(std::vector<fs::path>{Path("/resources")});
    std::optional<ScopedSliceRegistry> registry;
    if (c.coreSlice)
      registry.emplace(Path("/slice"));
    // Ids are read before the removal, since the path lookups fail once the rows are gone.
    std::map<std::string, std::uint32_t> ids;
    for (const std::string& name : candidates)
      ids[name] = Id("/" + name);
    // No mark pass has run, so this counts every row of the library.
    const std::uint32_t files = Cleanup().LoadStatisticCounts().mUnmarkedFiles;

    logtest::CapturedLines log;
    Cleanup().RemoveInheritedBuiltinContent();

    std::vector<std::string> expectedLines;
    for (const auto& [name, id] : ids) {
      const bool removed = c.removed.count(name) > 0;
      EXPECT_EQ(OneValue("SELECT COUNT(*) FROM files WHERE file_id = " + std::to_string(id)),
                removed ? "0" : "1")
          << c.what << " " << name;
      if (removed)
        expectedLines.push_back("info: DatabaseGC: Remove root folder " + std::to_string(id));
    }
    // Each removal takes the folder and its one file.
    EXPECT_EQ(Cleanup().LoadStatisticCounts().mUnmarkedFiles,
              files - 2 * static_cast<std::uint32_t>(c.removed.size()))
        << c.what;
    // The inherited mark is gone afterwards even from the folders that were spared.
    EXPECT_EQ(InheritedNames(), std::set<std::string>()) << c.what;
    EXPECT_EQ(OrphanCounts(), "0|0") << c.what;
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(Matching(lines, "info: DatabaseGC: Remove root folder .*"), expectedLines) << c.what;
    EXPECT_EQ(Matching(lines, "info: DatabaseGC: Cleanup of inherited, unusable builtin content: "
                              "[0-9]+ms")
                  .size(),
              1u)
        << c.what;
  }
}

TEST_F(FileDbCleanupTest, InheritedMarksJoinTheCallersTransaction) {
  // The mark statement is not among the database's registered statements.
  EXPECT_EQ(Db().FindStatement(KMarkInheritedBuiltinContentStmt), nullptr);
  const std::set<std::string> before = {"inherited", "resources", "slice"};
  // The suite's setup wrote the inherited key only on these three folders.
  ASSERT_EQ(InheritedNames(), before);
  {
    // The block ends without SCommitTransaction, and the check after it expects none of the marks
    // inside it to remain.
    quorvan::database::Transaction transaction;
    Db().BeginTransaction(transaction, true);
    Cleanup().MarkInheritedBuiltinContent();
    // The core pack's folders and the built-in ones, on disk or not.
    EXPECT_EQ(InheritedNames(), (std::set<std::string>{"core", "builtin", "gone", "inherited",
                                                       "resources", "slice"}));
  }
  // The marks made inside the uncommitted transaction are gone.
  EXPECT_EQ(InheritedNames(), before);
  // Twice, as after two upgrades: one mark per folder.
  Cleanup().MarkInheritedBuiltinContent();
  Cleanup().MarkInheritedBuiltinContent();
  // A second pass adds no row, so each of the six folders keeps a single inherited entry.
  EXPECT_EQ(InheritedNames().size(), 6u);
  EXPECT_EQ(OneValue("SELECT COUNT(*) FROM metadata WHERE key = " + std::to_string(kInherited)),
            "6");
}

TEST_F(FileDbCleanupTest, StatisticCountsFollowTheTables) {
  Cleanup().MarkUnusedFiles();
  const TDbStatisticCounts counts = Cleanup().LoadStatisticCounts();
  // The columns follow the order of the fields read below, so the two "|" joined strings compare
  // directly.
  const std::string expected = OneValue(
      "SELECT (SELECT COUNT(*) FROM files WHERE flags & 8 = 0),"
      " (SELECT COUNT(*) FROM files WHERE flags & 8 = 8), (SELECT COUNT(*) FROM ancestors),"
      " (SELECT COUNT(*) FROM metadata), (SELECT COUNT(*) FROM metadata_values),"
      " (SELECT COUNT(*) FROM places), (SELECT COUNT(*) FROM fe_values),"
      " (SELECT COUNT(*) FROM keywords), (SELECT COUNT(*) FROM devices),"
      " (SELECT COUNT(*) FROM file_devices)");
  std::string read;
  for (const std::uint32_t count :
       {counts.mUnmarkedFiles, counts.mMarkedFiles, counts.mAncestors, counts.mMetadata,
        counts.mMetadataValues, counts.mPlaces, counts.mFeValues, counts.mKeywords, counts.mDevices,
        counts.mFileDevices})
    read += (read.empty() ? "" : "|") + std::to_string(count);
  EXPECT_EQ(read, expected);
  // Both counts must be non-zero, so the comparison does not rest on empty tables alone.
  EXPECT_NE(counts.mMarkedFiles, 0u);
  EXPECT_NE(counts.mKeywords, 0u);

  // On a freshly created file every count equals a default-constructed TDbStatisticCounts.
  RestoreCopy();
  Open();
  EXPECT_EQ(Cleanup().LoadStatisticCounts(), TDbStatisticCounts());
}

TEST_F(FileDbCleanupTest, AFailedStepLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* what;
    const char* trigger;
    void (*run)(TFileDbCleanup&);
  };
  // Each trigger aborts the first statement of its step that it matches, partway through the step.
  const std::vector<Case> cases = {
      {"sweep", "BEFORE DELETE ON ancestors",
       [](TFileDbCleanup& cleanup) { cleanup.DeleteSomeUnusedFiles(1000); }},
      // Only the protection of core content clears both bits.
      {"mark", "BEFORE UPDATE ON files WHEN OLD.flags & 136 = 136 AND NEW.flags & 136 = 0",
       [](TFileDbCleanup& cleanup) { cleanup.MarkUnusedFiles(); }},
      {"removal", "BEFORE DELETE ON files",
       [](TFileDbCleanup& cleanup) { cleanup.RemoveInheritedBuiltinContent(); }},
  };
  for (const Case& c : cases) {
    RestoreLibrary();
    // Only the sweep needs marked rows to delete beforehand.
    if (std::string(c.what) == "sweep")
      Cleanup().MarkUnusedFiles();
    const std::vector<std::string> files = FileFlags();
    const std::string metadata = OneValue("SELECT COUNT(*) FROM metadata");
    // A TEMP trigger on the database's own connection. It lasts only as long as that connection,
    // so the next RestoreLibrary, which closes and reopens the database, drops it.
    ASSERT_EQ(OwnExec(std::string("CREATE TEMP TRIGGER refuse ") + c.trigger +
                      " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK)
        << c.what;
    // The step must report the failure as a TException, and the snapshots below must show no
    // change to flags or metadata.
    EXPECT_THROW(c.run(Cleanup()), TException) << c.what;
    EXPECT_EQ(FileFlags(), files) << c.what;
    EXPECT_EQ(OneValue("SELECT COUNT(*) FROM metadata"), metadata) << c.what;
  }
}

} // namespace
