// Library roots and places: the folder list and the place of every row, the
// plug-in place, unavailable places, read-only roots, virtual folders and
// their reconsideration mark, the search by file name, the modification
// date, and the browser's guarded ways to them.

#include "FileDatabaseFixture.h"

#include "Kestos/environment/TestEnv.h"
#include "Kestos/errors/TException.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;

// Single-bit masks in the files table's flags column: SetFlags ORs them in, and the tests mask
// them back out with Flags.
constexpr std::uint32_t kUnused = 8;
constexpr std::uint32_t kOutdated = 128;
constexpr std::uint32_t kReconsider = 512;

// A library on disk and in a database, built once per suite through the
// database's writers; no places yet (paths below the suite's tree):
//   lib/Drums/kick.wav, lib/Drums/Snares/snare.wav
//   lib/Bass/bass.wav, lib/Bass/note's.wav
//   lib/gone.wav             no longer on disk
//   other/pad.wav, outside/o.wav
//   kinds/k<n>/a.wav         n = 0, 2, 3, 6, 7, 8; kinds/k0/sub/b.wav
class PlacesTest : public filedbtest::LibraryFixture<PlacesTest> {
protected:
  // Builds the library once for the whole suite. Each test then works on a copy, so changes made
  // by one test never reach another.
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("filedb-places", "/db/files.db");
    const std::string root = Root();
    std::vector<std::string> files = {"/lib/Drums/kick.wav", "/lib/Drums/Snares/snare.wav",
                                      "/lib/Bass/bass.wav",  "/lib/Bass/note's.wav",
                                      "/lib/gone.wav",       "/other/pad.wav",
                                      "/outside/o.wav",      "/kinds/k0/sub/b.wav"};
    for (const char* kind : {"0", "2", "3", "6", "7", "8"})
      files.push_back(std::string("/kinds/k") + kind + "/a.wav");
    for (const std::string& file : files) {
      // The folders must exist before the stream is opened, or the write fails and the path has no
      // file on disk to add.
      std::filesystem::create_directories(std::filesystem::path(root + file).parent_path());
      std::ofstream(root + file) << "RIFF data";
      // At least one row is required because the call may also add the file's folders. A result of
      // 0 means the path was not recorded.
      ASSERT_GE(database->AddOrUpdateFileForPath(fs::path(root + file), std::nullopt), 1u);
    }
    // The database is closed while gone.wav still exists on disk. Its row is kept even though the
    // file is removed next.
    database->Close();
    // Removing the file after the rows are written leaves a row whose file is missing.
    // FindFilesByFileName relies on this to show that such rows are skipped.
    std::filesystem::remove(root + "/lib/gone.wav");
  }
  // Resolves a suite-relative path to its file id through the database's own lookup, not through
  // SQL.
  std::uint32_t Id(const std::string& relative) { return Db().FindFileIdForPath(Path(relative)); }
  // Fields go in the order mFileId, mFolderKind, mName, which the tests read back by those names.
  TLibraryFolder Folder(const std::string& relative, std::uint32_t kind, const char* name) {
    return {Id(relative), kind, TString(name)};
  }
  // The decimal text of an id, used both in SQL built by the tests and to match the '|'-joined
  // rows that OwnRows returns.
  std::string Text(std::uint32_t id) { return std::to_string(id); }

  // Ordered by rowid, so the expected lists follow the order the places were stored. Each row
  // reads "file_id|folder_kind|level|name".
  std::vector<std::string> Places() {
    return OwnRows("SELECT file_id, folder_kind, level, name FROM places ORDER BY rowid");
  }
  // A snapshot of every file's place and flags. A test compares it before and after a call to
  // prove that the call changed nothing.
  std::vector<std::string> FilePlacesAndFlags() {
    return OwnRows("SELECT file_id, place_id, flags FROM files ORDER BY file_id");
  }
  // Gives "(none)" when the path has no row, so a missing row shows up as a failed comparison and
  // not as an exception.
  std::string PlaceOf(const std::string& relative) {
    const std::vector<std::string> rows =
        OwnRows("SELECT place_id FROM files WHERE file_id = " + Text(Id(relative)));
    return rows.empty() ? "(none)" : rows.front();
  }
  std::uint32_t Flags(const std::string& relative) { return Db().GetFileFlags(Id(relative)); }
  // ORs the bits in, so any flags already set on the row are kept.
  void SetFlags(const std::string& relative, std::uint32_t bits) {
    ASSERT_EQ(OwnExec("UPDATE files SET flags = flags | " + std::to_string(bits) +
                      " WHERE file_id = " + Text(Id(relative))),
              SQLITE_OK);
  }
  // The plug-in place is a top-level row (parent_id 0) that SetLibraryFolders creates itself, so
  // its id is only known after that call.
  std::string PluginsRow() {
    const std::vector<std::string> rows =
        OwnRows("SELECT file_id FROM files WHERE name = '<plugins>' AND parent_id = 0");
    return rows.empty() ? "(none)" : rows.front();
  }
  // Strips the suite root and sorts the result, so searches compare as sets of relative paths
  // whatever order they return them in.
  std::vector<std::string> Relative(const std::vector<fs::path>& paths) {
    const std::string root = Root();
    std::vector<std::string> names;
    for (const fs::path& path : paths)
      names.push_back(path.string().substr(root.size()));
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PlacesTest, SetLibraryFoldersStoresPlacesLevelsAndThePluginPlaceAndRepeatsUnchanged) {
  const std::vector<TLibraryFolder> folders = {Folder("/lib", 0, "Library"),
                                               {0, 5, TString("no row")},
                                               Folder("/lib/Drums", 2, "Drums"),
                                               Folder("/other", 3, "Other")};
  // The folder with id 0 leaves no places row. Drums gets level 1 because lib encloses it, and a
  // kind 10 plug-in place is appended last.
  const std::vector<TLibraryFolder> roots = Db().SetLibraryFolders(folders);

  const std::string plugins = PluginsRow();
  const std::vector<std::string> places = {
      Text(Id("/lib")) + "|0|0|Library", Text(Id("/lib/Drums")) + "|2|1|Drums",
      Text(Id("/other")) + "|3|0|Other", plugins + "|10|0|Plugins"};
  EXPECT_EQ(Places(), places);
  // The nested place is stored but only the top-level ones are answered.
  std::vector<std::string> answered;
  for (const TLibraryFolder& root : roots)
    answered.push_back(Text(root.mFileId) + "|" + Text(root.mFolderKind) + "|" +
                       root.mName.ToUtf8String());
  // Drums is absent from the answer: only level-0 places and the plug-in place come back as roots.
  EXPECT_EQ(answered,
            (std::vector<std::string>{Text(Id("/lib")) + "|0|Library",
                                      Text(Id("/other")) + "|3|Other", plugins + "|10|Plugins"}));

  const std::vector<std::string> rows = FilePlacesAndFlags();
  // Repeating the same list must rewrite nothing: neither the places nor any file's place or flags
  // change.
  Db().SetLibraryFolders(folders);
  EXPECT_EQ(Places(), places);
  EXPECT_EQ(FilePlacesAndFlags(), rows);
  // Unlike the answered roots, this set holds every stored place id, the nested Drums included.
  EXPECT_EQ(Db().LoadLibraryFolderFileIds(),
            (std::set<std::uint32_t>{Id("/lib"), Id("/lib/Drums"), Id("/other"),
                                     static_cast<std::uint32_t>(std::stoul(plugins))}));
}

TEST_F(PlacesTest, TheFirstOfTwoFoldersWithOneIdWins) {
  // Both entries name the /lib row. Only the first is stored, so the list has two places: First
  // and the plug-in place.
  Db().SetLibraryFolders({Folder("/lib", 0, "First"), Folder("/lib", 3, "Second")});
  EXPECT_EQ(Places().front(), Text(Id("/lib")) + "|0|0|First");
  EXPECT_EQ(Places().size(), 2u);
}

TEST_F(PlacesTest, SetLibraryFoldersTurnsTheUnusedMarkOfItsTreesIntoOutdated) {
  // Marks the new folder's own row, a file inside its tree and a file outside every folder.
  for (const char* path : {"/lib", "/lib/Drums/kick.wav", "/other/pad.wav"})
    SetFlags(path, kUnused);
  Db().SetLibraryFolders({Folder("/lib", 0, "Library")});

  const struct {
    const char* path;
    std::uint32_t marks;
  } cases[] = {
      {"/lib", kOutdated},                // the folder's own row
      {"/lib/Drums/kick.wav", kOutdated}, // marked in its tree
      {"/lib/Bass/bass.wav", 0},          // unmarked rows stay current
      {"/other/pad.wav", kUnused},        // outside every new folder
  };
  // Only the two marks are compared, so other flag bits that the library set on these rows do not
  // matter.
  for (const auto& c : cases)
    EXPECT_EQ(Flags(c.path) & (kUnused | kOutdated), c.marks) << c.path;
}

TEST_F(PlacesTest, FilesFollowAddedAndDroppedPlaces) {
  const TLibraryFolder lib = Folder("/lib", 0, "Library");
  const TLibraryFolder drums = Folder("/lib/Drums", 2, "Drums");
  const TLibraryFolder other = Folder("/other", 3, "Other");
  const std::string libId = Text(lib.mFileId);
  const std::string drumsId = Text(drums.mFileId);
  const std::string otherId = Text(other.mFileId);
  const std::vector<std::string> paths = {
      "/lib/Drums",         "/lib/Drums/kick.wav", "/lib/Drums/Snares/snare.wav",
      "/lib/Bass/bass.wav", "/other/pad.wav",      "/outside/o.wav"};
  // Each step's folder list and the place of every path afterwards; the
  // nested place is added alone and together with its enclosing one.
  const struct {
    const char* what;
    std::vector<TLibraryFolder> folders;
    std::vector<std::string> places;
  } steps[] = {
      {"two top-level places", {lib, other}, {libId, libId, libId, libId, otherId, "0"}},
      {"a nested place takes only its own descendants",
       {drums, lib, other},
       {libId, drumsId, drumsId, libId, otherId, "0"}},
      {"the dropped nested place gives them back",
       {lib, other},
       {libId, libId, libId, libId, otherId, "0"}},
      {"no folders", {}, {"0", "0", "0", "0", "0", "0"}},
      {"nested and enclosing added at once",
       {lib, drums},
       {libId, drumsId, drumsId, libId, "0", "0"}},
      {"the enclosing place dropped", {drums}, {"0", drumsId, drumsId, "0", "0", "0"}},
  };
  // Each step replaces the whole list. The innermost enclosing place wins, and a path outside
  // every place gets 0. For example, in step two kick.wav moves to Drums, while the /lib/Drums row
  // itself stays in lib.
  for (const auto& step : steps) {
    Db().SetLibraryFolders(step.folders);
    std::vector<std::string> places;
    for (const std::string& path : paths)
      places.push_back(PlaceOf(path));
    EXPECT_EQ(places, step.places) << step.what;
  }
}

TEST_F(PlacesTest, AnAddedFolderWithoutARowRollsEverythingBack) {
  Db().SetLibraryFolders({Folder("/lib", 0, "Library")});
  SetFlags("/other/pad.wav", kUnused);
  const std::vector<std::string> places = Places();
  const std::vector<std::string> rows = FilePlacesAndFlags();

  // If the call returns without throwing, "none" remains and the message check fails.
  std::string message = "none";
  try {
    // /other is valid but 999999 has no row. The whole call throws, so the places and file rows
    // must look as they did before it, with /other not added.
    Db().SetLibraryFolders({Folder("/other", 3, "Other"), {999999, 0, TString("Ghost")}});
  } catch (const TException& error) {
    message = error.GetMessageUtf8();
  }
  EXPECT_EQ(message, "'" + File() + "': Unknown File Id");
  EXPECT_EQ(Places(), places);
  EXPECT_EQ(FilePlacesAndFlags(), rows);
}

TEST_F(PlacesTest, StoreUnavailablePlacesReplacesTheListAndLogsEveryPath) {
  Db().StoreUnavailablePlaces({Path("/other")});
  // Capture starts after the first call, so only the second call's lines are compared.
  logtest::CapturedLines log;
  // This list replaces the earlier one, so /other is dropped. A path with no row is logged with id
  // 0 and is not stored.
  Db().StoreUnavailablePlaces({Path("/lib"), fs::path("/nowhere/x"), Path("/lib/Drums")});

  EXPECT_EQ(OwnRows("SELECT file_id FROM unavail_places ORDER BY file_id"),
            (std::vector<std::string>{Text(Id("/lib")), Text(Id("/lib/Drums"))}));
  // The prefix must match the logged text exactly, including its spelling.
  const std::string prefix = "debug: DbGarbageCollect: Store unvailable place for path ";
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::string>{
          prefix + Path("/lib").string() + " -> " + Text(Id("/lib")), prefix + "/nowhere/x -> 0",
          prefix + Path("/lib/Drums").string() + " -> " + Text(Id("/lib/Drums"))}));
}

TEST_F(PlacesTest, PlacesAboveARowAndReadOnlyRoots) {
  // Kind 0 is read-only, kind 2 is not; Drums is nested in lib.
  Db().SetLibraryFolders({Folder("/lib", 0, "Library"), Folder("/lib/Drums", 2, "Drums"),
                          Folder("/other", 2, "Other")});
  const auto lib = static_cast<std::int32_t>(Id("/lib"));
  const auto drums = static_cast<std::int32_t>(Id("/lib/Drums"));
  const auto other = static_cast<std::int32_t>(Id("/other"));
  const struct {
    const char* path;
    std::set<std::int32_t> placesAbove;
    bool belowRoots;
    bool readOnly;
  } cases[] = {
      {"/lib/Drums/Snares/snare.wav", {lib, drums}, true, true},
      {"/lib/Drums", {lib}, true, true},
      {"/lib", {}, false, true}, // a read-only place is itself read-only
      {"/other/pad.wav", {other}, true, false},
      {"/outside/o.wav", {}, false, false},
  };
  // Ancestors are compared as a set, and the size check rules out duplicates. A place is not its
  // own ancestor: /lib gets none and is not below any root.
  for (const auto& c : cases) {
    const std::vector<std::int32_t> above = Db().GetPlaceAncestors(Id(c.path));
    EXPECT_EQ(std::set<std::int32_t>(above.begin(), above.end()), c.placesAbove) << c.path;
    EXPECT_EQ(above.size(), c.placesAbove.size()) << c.path;
    EXPECT_EQ(Db().IsBelowLibraryRoots(Id(c.path)), c.belowRoots) << c.path;
    EXPECT_EQ(Db().IsBelowReadOnlyLibraryRoot(Path(c.path)), c.readOnly) << c.path;
  }
  // A path with no row lies below no read-only root.
  EXPECT_FALSE(Db().IsBelowReadOnlyLibraryRoot(fs::path("/nowhere/x")));
  EXPECT_TRUE(Db().GetPlaceAncestors(0).empty());
}

TEST_F(PlacesTest, ReplaceVirtualFoldersLeavesOnlyTheNewDefinitions) {
  Db().ReplaceVirtualFolders(
      {{TString("Kicks"), 1, {TString("*kick*"), TString("*bd*")}}, {TString("Empty"), 2, {}}});
  Db().ReplaceVirtualFolders({{TString("Snares"), 3, {TString("*snare*")}}});
  // The LEFT JOIN would still show Empty, with a null pattern, if its row had survived the second
  // replacement.
  EXPECT_EQ(OwnRows("SELECT v.vfolder_id, v.group_id, v.name, p.name FROM vfolders AS v"
                    " LEFT JOIN vfolder_patterns AS p ON p.vfolder_id = v.vfolder_id"),
            (std::vector<std::string>{"3|3|Snares|*snare*"}));
  // Patterns are counted directly because the join hides patterns left over from folders that were
  // removed.
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM vfolder_patterns"), (std::vector<std::string>{"1"}));
}

TEST_F(PlacesTest, VirtualFolderReconsiderationMarksFilesOfSomePlaceKinds) {
  std::vector<TLibraryFolder> folders;
  // One place per kind, each holding a.wav, so the marks can be compared kind by kind.
  for (std::uint32_t kind : {0u, 2u, 3u, 6u, 7u, 8u})
    folders.push_back(Folder("/kinds/k" + std::to_string(kind), kind, "kind"));
  Db().SetLibraryFolders(folders);
  const auto marked = [&](const std::string& path) { return (Flags(path) & kReconsider) != 0; };

  // With 0, files in places of kinds 0, 3, 6 and 8 are marked, and files in kinds 2 and 7 are not.
  // Files in subfolders count, folders never do.
  Db().MarkFilesForVirtualFolderReconsideration(0);
  for (std::uint32_t kind : {0u, 2u, 3u, 6u, 7u, 8u}) {
    const bool expected = kind == 0 || kind == 3 || kind == 6 || kind == 8;
    EXPECT_EQ(marked("/kinds/k" + std::to_string(kind) + "/a.wav"), expected) << kind;
  }
  EXPECT_TRUE(marked("/kinds/k0/sub/b.wav"));
  EXPECT_FALSE(marked("/kinds/k0/sub")) << "folders are never marked";
  EXPECT_FALSE(marked("/other/pad.wav")) << "not in a place";

  // The reset clears the mark of this one file only, and the other marked files keep theirs.
  Db().ResetVirtualFolderReconsideration(Id("/kinds/k0/a.wav"));
  EXPECT_FALSE(marked("/kinds/k0/a.wav"));
  EXPECT_TRUE(marked("/kinds/k3/a.wav"));

  // A fresh copy drops the marks from the first part, so the folder-scoped call below is checked
  // on its own.
  OpenCopyOf(sLibrary);
  Db().SetLibraryFolders(folders);
  // A folder id limits marking to its descendants: b.wav is marked, while a.wav in k0 and k3 are
  // not.
  Db().MarkFilesForVirtualFolderReconsideration(static_cast<std::int32_t>(Id("/kinds/k0/sub")));
  EXPECT_TRUE(marked("/kinds/k0/sub/b.wav"));
  EXPECT_FALSE(marked("/kinds/k0/a.wav"));
  EXPECT_FALSE(marked("/kinds/k3/a.wav"));
}

TEST_F(PlacesTest, FindFilesByFileName) {
  // Only /lib and /other are places, so a search with ancestor 0 never reaches /outside.
  Db().SetLibraryFolders({Folder("/lib", 0, "Library"), Folder("/other", 3, "Other")});
  const std::int32_t drums = static_cast<std::int32_t>(Id("/lib/Drums"));
  const std::int32_t outside = static_cast<std::int32_t>(Id("/outside"));
  const struct {
    const char* pattern;
    std::int32_t ancestor;
    std::vector<std::string> found;
  } cases[] = {
      {"%.wav",
       0,
       {"/lib/Bass/bass.wav", "/lib/Bass/note's.wav", "/lib/Drums/Snares/snare.wav",
        "/lib/Drums/kick.wav", "/other/pad.wav"}},
      {"%", drums, {"/lib/Drums/Snares/snare.wav", "/lib/Drums/kick.wav"}},
      {"s_are.wav", 0, {"/lib/Drums/Snares/snare.wav"}},
      {"Drums", 0, {}},    // a folder
      {"gone.wav", 0, {}}, // gone from disk, its row kept
      {"note's.wav", 0, {"/lib/Bass/note's.wav"}},
      {"x' OR '1'='1", 0, {}},
      {"%", outside, {"/outside/o.wav"}}, // below a folder that is no place
      {"o.wav", 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Relative(Db().FindFilesByFileName(TString(c.pattern), c.ancestor)), c.found)
        << c.pattern;
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM files WHERE name = 'gone.wav'"),
            (std::vector<std::string>{"1"}));
}

// Only the row with the given id may change. The other rows are snapshotted first and compared
// afterwards.
TEST_F(PlacesTest, SetModDateWritesOnlyExistingIds) {
  const std::uint32_t kick = Id("/lib/Drums/kick.wav");
  const std::vector<std::string> before =
      OwnRows("SELECT file_id, mod_date FROM files WHERE file_id <> " + Text(kick));
  // Ids 0 and -1 name no row, so these calls must leave every date as it was.
  for (std::int32_t ignored : {0, -1})
    Db().SetModDate(ignored, 123);
  // A date above the signed 32-bit range must be stored and read back whole.
  Db().SetModDate(static_cast<std::int32_t>(kick), 4000000000u);
  EXPECT_EQ(OwnRows("SELECT mod_date FROM files WHERE file_id = " + Text(kick)),
            (std::vector<std::string>{"4000000000"}));
  EXPECT_EQ(OwnRows("SELECT file_id, mod_date FROM files WHERE file_id <> " + Text(kick)), before);
}

// The browser's slots: without a database each answers its empty value and
// writes nothing; with one they reach the database.
TEST_F(PlacesTest, BrowserSlots) {
  const std::uint32_t lib = Id("/lib");
  const std::uint32_t bass = Id("/lib/Bass");
  const std::uint32_t bassFile = Id("/lib/Bass/bass.wav");
  const std::string modDates = "SELECT file_id, mod_date FROM files ORDER BY file_id";
  const std::vector<std::string> before = OwnRows(modDates);
  // The fixture's connection is closed so that the browser opens the file itself further down.
  CloseDatabase();
  TRefPtr<LFileSystem> browser(new LFileSystem());
  NFileSystemLibrary::ILibrary& library = *browser;
  IFileSystemUpdate& update = *browser;
  TFileSystem& fileSystem = *browser;
  // With no database open, each slot answers an empty or false value. The checks after opening
  // show that none of them wrote anything.
  const std::vector<std::function<void()>> calls = {
      [&] {
        EXPECT_TRUE(library.SetLibraryFolders({{lib, 0, TString("L")}}).empty());
      },
      [&] { EXPECT_TRUE(library.LoadLibraryRoots().empty()); },
      [&] { library.StoreUnavailablePlaces({Path("/lib")}); },
      [&] { EXPECT_TRUE(library.FindFilesByName(TString("%"), 0).empty()); },
      [&] { EXPECT_FALSE(library.IsBelowReadOnlyLibraryRoot(Path("/lib/Bass"))); },
      [&] {
        library.ReplaceVirtualFolders({{TString("V"), 1, {}}});
      },
      [&] { library.SetModDate(bassFile, 7); },
      [&] { EXPECT_TRUE(fileSystem.GetPlaceAncestors(bass).empty()); },
      [&] { update.MarkFilesForVirtualFolderReconsideration(0); },
      [&] { update.ResetVirtualFolderReconsideration(bassFile); },
  };
  for (const auto& call : calls)
    call();

  // The third argument here is 100, where the stats tests pass 0 or 9.
  browser->OpenDatabase(fs::path(File()), TFileDatabase::kOptionWritable, 100, 20);
  ASSERT_TRUE(browser->IsDatabaseUsable());
  // No places and no changed dates prove that the calls made without a database wrote nothing.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM places"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Rows(modDates), before);
  // Two roots: the given folder plus the plug-in place, as SetLibraryFolders adds it.
  EXPECT_EQ(library.SetLibraryFolders({{lib, 0, TString("L")}}).size(), 2u);
  EXPECT_EQ(library.LoadLibraryRoots().size(), 2u);
  EXPECT_EQ(Relative(library.FindFilesByName(TString("kick%"), 0)),
            (std::vector<std::string>{"/lib/Drums/kick.wav"}));
  // Kind 0 makes lib read-only, and Bass lies below it.
  EXPECT_TRUE(library.IsBelowReadOnlyLibraryRoot(Path("/lib/Bass")));
  EXPECT_EQ(fileSystem.GetPlaceAncestors(bass),
            (std::vector<std::int32_t>{static_cast<std::int32_t>(lib)}));
  // An id beyond the signed range names no row.
  const std::vector<std::string> dates = Rows(modDates);
  // Cast to the signed ids, the maximum value names no row, so no date changes.
  library.SetModDate(std::numeric_limits<std::uint32_t>::max(), 7);
  EXPECT_EQ(Rows(modDates), dates);
  // A valid id reaches the database, and its row's date becomes 7.
  library.SetModDate(bassFile, 7);
  EXPECT_EQ(Rows("SELECT mod_date FROM files WHERE file_id = " + Text(bassFile)),
            (std::vector<std::string>{"7"}));
}

} // namespace
