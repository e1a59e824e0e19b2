/*
 * Tests the cleanup steps of a file database against a library built once in SetUpTestSuite.
 * Keyword cleanup weighs keyword rows against the files that carry them and a user keywords file;
 * ancestor cleanup drops pairs with a missing side; the unused and outdated marks are set by tree;
 * and scanner versions are compared with the registered readers. Cases that change the library
 * first reopen a fresh copy through OpenCopyOf(sLibrary). Failures are forced with temporary
 * triggers that raise ABORT, and the one log line each step writes is captured and matched by
 * regex. ScopedReader swaps a file type's metadata reader for the length of a case.
 */
#include "FileDatabaseFixture.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/vesk_library/KeywordPaths.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/MetadataReaders.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

constexpr std::uint32_t kKeyword = SFourCharCode("Keyw");
// The two flag bits UnusedMarkOfATree reads; 8 | 128 is 136, the value of a row that has both.
constexpr std::uint32_t kUnusedMarks = 8 | 128;

// Scan metadata of a given version, with a keyword path added only when one is given.
Metadata Scanned(std::uint32_t version, const char* keyword = nullptr) {
  Metadata metadata;
  metadata.mVersion = version;
  if (keyword)
    metadata.addValue<std::string>(kKeyword, keyword);
  return metadata;
}

// regex_match must match the whole line, not a part of it. The pattern is rebuilt for each line.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& re) {
  std::vector<std::string> matching;
  for (const std::string& line : lines)
    if (std::regex_match(line, std::regex(re)))
      matching.push_back(line);
  return matching;
}

// A reader of a fixed version for one type, or none, while alive; the
// type's earlier reader comes back afterwards.
class TFixedVersionReader : public TMetadataReader {
public:
  // Only Version is ever asked for here; Read returns an empty update.
  explicit TFixedVersionReader(std::uint32_t version) : mVersion(version) {}
  std::uint32_t Version() override { return mVersion; }
  quorvan::vesk_library::MetadataUpdate Read(const fs::path&) override { return {}; }

private:
  std::uint32_t mVersion;
};
class ScopedReader {
public:
  // mFileType is declared before mPrevious, so it is already set when the current reader is looked
  // up and saved. A version of nullopt registers null, leaving the type without a reader.
  ScopedReader(std::uint32_t fileType, std::optional<std::uint32_t> version)
      : mFileType(static_cast<std::int32_t>(fileType)),
        mPrevious(SMetadataReaderForFileType(mFileType)) {
    SRegisterMetadataReader(version ? new TFixedVersionReader(*version) : nullptr, mFileType);
  }
  // Copying is deleted so that each registration is undone exactly once.
  ~ScopedReader() { SRegisterMetadataReader(mPrevious.Get(), mFileType); }
  ScopedReader(const ScopedReader&) = delete;
  ScopedReader& operator=(const ScopedReader&) = delete;

private:
  std::int32_t mFileType;
  TRefPtr<TMetadataReader> mPrevious;
};

// The library:
//   lib (place kind 0)   kick.wav (version 5, keyword Genre|Drums|Kick), loop.aif (version 3)
//   old (no place)       sub/a.wav, b.wav (version 1)
//   keywords             Genre|Drums|Kick (carried), Mood|Dark (carried by nobody),
//                        Style|Old (carried only by a file deleted since)
class CleanupTest : public filedbtest::LibraryFixture<CleanupTest> {
protected:
  // gone.wav is added and then deleted with its tree, leaving its Style|Old assignment behind.
  // Mood|Dark is created by GetOrCreateKeyword, so no file carries it. a.wav gets no metadata,
  // which the version test counts as version 0. Only /lib becomes a place.
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("filedb-cleanup-u", "/files.db");
    const std::string root = Root();
    const std::vector<std::pair<const char*, std::optional<Metadata>>> files = {
        {"/lib/kick.wav", Scanned(5, "Genre|Drums|Kick")},
        {"/lib/loop.aif", Scanned(3)},
        {"/lib/gone.wav", Scanned(5, "Style|Old")},
        {"/old/sub/a.wav", std::nullopt},
        {"/old/b.wav", Scanned(1)}};
    for (const auto& [file, metadata] : files) {
      std::filesystem::create_directories(std::filesystem::path(root + file).parent_path());
      // Gives each file content on disk before it is indexed.
      std::ofstream(root + file) << "data";
      database->AddOrUpdateFileForPath(Path(file), metadata);
    }
    database->GetOrCreateKeyword(TString("Mood|Dark"));
    // Keeps its keyword assignment behind.
    database->DeleteDescendantTree(database->FindFileIdForPath(Path("/lib/gone.wav")));
    database->SetLibraryFolders(
        {{database->FindFileIdForPath(Path("/lib")), 0, TString("Library")}});
    database->Close();
  }
  std::uint32_t FileId(const std::string& relative) {
    return Db().FindFileIdForPath(Path(relative));
  }
  // A user keywords file with these lines.
  fs::path UserKeywordsFile(const std::vector<std::string>& lines) {
    const std::string file = mFolder.GetPath().string() + "/UserKeywords.txt";
    std::ofstream out(file);
    for (const std::string& line : lines)
      out << line << "\n";
    return fs::path(file);
  }
  // Which of the keyword paths have a row.
  std::map<std::string, bool> KeywordRows(const std::vector<std::string>& paths) {
    std::map<std::string, bool> rows;
    for (const std::string& path : paths)
      rows[path] = Db().FindFileIdForKeywordPath(TString::FromUtf8(path)) != 0;
    return rows;
  }
  // The first row of a query that must return at least one; at(0) throws on no rows.
  std::string One(const std::string& sql) { return OwnRows(sql).at(0); }
  // Counts pairs whose file or ancestor has no row in files.
  std::string DanglingPairs() {
    return One("SELECT COUNT(*) FROM ancestors WHERE file_id NOT IN (SELECT file_id FROM files)"
               " OR ancestor_id NOT IN (SELECT file_id FROM files)");
  }
};

// The database is constructed writable but never opened, and the browser has no database. Both
// cleanups answer false and log no Cleanup line, even with a user keyword to create.
TEST_F(CleanupTest, ClosedDatabaseReturnsAtOnceAndLogsNothing) {
  logtest::CapturedLines log;
  TRefPtr<TFileDatabase> closed(new TFileDatabase(TFileDatabase::kOptionWritable));
  closed->CleanupAncestors();
  EXPECT_FALSE(closed->CleanupKeywords(UserKeywordsFile({"Fresh|New"})));
  TRefPtr<LFileSystem> browser(new LFileSystem());
  EXPECT_FALSE(browser->CleanupDatabase(UserKeywordsFile({"Fresh|New"})));
  EXPECT_EQ(Matching(log.Lines(), ".*Database: Cleanup.*"), std::vector<std::string>());
}

TEST_F(CleanupTest, KeywordCleanupSparesCarriedUserKeywordsAndParents) {
  const std::vector<std::string> paths = {"Genre",     "Genre|Drums", "Genre|Drums|Kick",
                                          "Mood",      "Mood|Dark",   "Mood|Calm",
                                          "Style|Old", "Style",       "Fresh|New"};
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> userKeywords; // none: no file
    bool created;
    std::vector<bool> rows; // of the paths above, in order
  };
  // Without a file, only the carried Genre chain survives; Style|Old goes despite the deleted
  // file's assignment. Listing Mood|Dark keeps it and its parent Mood. Listed paths without rows,
  // Mood|Calm and Fresh|New, are created, and only then does CleanupKeywords answer true.
  // Mood|Dark goes in the third case because it is not listed.
  const std::vector<Case> cases = {
      {"no user keywords file",
       std::nullopt,
       false,
       {true, true, true, false, false, false, false, false, false}},
      {"a user keyword nobody carries stays with its parent",
       std::vector<std::string>{"Mood|Dark", "not||valid"},
       false,
       {true, true, true, true, true, false, false, false, false}},
      {"user keywords without rows are created",
       std::vector<std::string>{"Mood|Calm", "Fresh|New"},
       true,
       {true, true, true, true, false, true, false, false, true}},
  };
  // Each case starts from an untouched copy, so deletions from an earlier case do not carry over.
  for (const Case& c : cases) {
    OpenCopyOf(sLibrary);
    // The .missing path is never written, so this case runs with no user keywords file.
    const fs::path file =
        c.userKeywords ? UserKeywordsFile(*c.userKeywords) : fs::path(File() + ".missing");
    logtest::CapturedLines log;
    EXPECT_EQ(Db().CleanupKeywords(file), c.created) << c.what;
    std::map<std::string, bool> expected;
    for (std::size_t i = 0; i < paths.size(); ++i)
      expected[paths[i]] = c.rows[i];
    EXPECT_EQ(KeywordRows(paths), expected) << c.what;
    // In every case no keyword assignment is left pointing at a file id missing from files, and
    // exactly one Cleanup line is logged: the info line with its timing.
    EXPECT_EQ(One("SELECT COUNT(*) FROM keywords WHERE file_id NOT IN (SELECT file_id FROM files)"),
              "0")
        << c.what;
    EXPECT_EQ(Matching(log.Lines(), ".*Database: Cleanup.*").size(), 1u) << c.what;
    EXPECT_EQ(Matching(log.Lines(), "info: Database: Cleanup keywords: [0-9]+ ms").size(), 1u)
        << c.what;
  }
}

// The host renames its user keyword list, writes it and has the browser
// load it: a name with a line end must not reach the file.
TEST_F(CleanupTest, RefusedRenameKeepsTheUserKeywordsOfTheFile) {
  // SRenameKeywordPaths returns a callable that is applied to the list. A new name containing a
  // line end is refused: the call answers false and the list is left unchanged.
  const std::vector<std::string> original = {"Genre", "Genre|Drums", "Genre|Drums|Kick"};
  std::vector<TString> list;
  for (const std::string& entry : original)
    list.push_back(TString::FromUtf8(entry));
  EXPECT_FALSE(SRenameKeywordPaths(TString("Genre|Drums"), TString("A\nB"), 1)(list));
  std::vector<std::string> lines;
  for (const TString& entry : list)
    lines.push_back(entry.ToUtf8String());
  EXPECT_EQ(lines, original);

  CloseDatabase();
  TRefPtr<LFileSystem> browser(new LFileSystem());
  browser->OpenDatabase(fs::path(File()), TFileDatabase::kOptionWritable, 100, 20);
  // Db() and KeywordRows now go through the browser's database, since the fixture's own handle was
  // closed.
  mDatabase = TRefPtr<TFileDatabase>(browser->GetDatabase());
  ASSERT_TRUE(mDatabase);
  // Loading the unchanged list creates no row, so the answer is false, and no path built from "A"
  // or "B" appears.
  EXPECT_FALSE(browser->CleanupDatabase(UserKeywordsFile(lines))) << "no keyword row made";
  EXPECT_EQ(KeywordRows({"Genre|Drums|Kick", "Genre|A", "B", "B|Kick"}),
            (std::map<std::string, bool>{
                {"Genre|Drums|Kick", true}, {"Genre|A", false}, {"B", false}, {"B|Kick", false}}));
}

TEST_F(CleanupTest, FailedKeywordCleanupRollsBackAndAnswersFalse) {
  // The trigger aborts any delete from files, and the keyword cleanup fails on it.
  ASSERT_EQ(OwnExec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON files"
                    " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            SQLITE_OK);
  logtest::CapturedLines log;
  // Rows were created for "Fresh|New" before the failure; the rollback
  // took them back.
  EXPECT_FALSE(Db().CleanupKeywords(UserKeywordsFile({"Fresh|New"})));
  // Mood|Dark, which the cleanup would drop, is still there, and the one orphaned assignment left
  // by gone.wav remains.
  EXPECT_EQ(KeywordRows({"Fresh|New", "Mood|Dark"}),
            (std::map<std::string, bool>{{"Fresh|New", false}, {"Mood|Dark", true}}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM keywords WHERE file_id NOT IN (SELECT file_id FROM files)"),
            "1");
  // The message's text depends on the loaded text tables.
  const std::vector<std::string> lines = Matching(log.Lines(), ".*Database: Cleanup.*");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("error: Database: Cleanup of unused keywords failed: .*")))
      << lines[0];
}

TEST_F(CleanupTest, AncestorCleanupRemovesPairsWithAMissingSideOnly) {
  // Deleted keyword rows leave their pairs behind; a pair whose ancestor is
  // missing is added the way an older library could hold it.
  ASSERT_FALSE(Db().CleanupKeywords(fs::path(File() + ".missing")));
  ASSERT_EQ(OwnExec("INSERT INTO ancestors (file_id, ancestor_id) VALUES (" +
                    std::to_string(FileId("/old/b.wav")) + ", 99999)"),
            SQLITE_OK);
  ASSERT_NE(DanglingPairs(), "0");
  // The pairs with both sides present, which must come through the cleanup exactly as they are.
  const std::vector<std::string> kept =
      OwnRows("SELECT file_id, ancestor_id FROM ancestors WHERE file_id IN (SELECT file_id FROM"
              " files) AND ancestor_id IN (SELECT file_id FROM files) ORDER BY 1, 2");

  logtest::CapturedLines log;
  Db().CleanupAncestors();
  EXPECT_EQ(DanglingPairs(), "0");
  EXPECT_EQ(OwnRows("SELECT file_id, ancestor_id FROM ancestors ORDER BY 1, 2"), kept);
  EXPECT_EQ(Matching(log.Lines(), ".*Database: Cleanup.*").size(), 1u);
  EXPECT_EQ(Matching(log.Lines(), "info: Database: Cleanup ancestors: [0-9]+ ms").size(), 1u);
}

TEST_F(CleanupTest, FailedAncestorCleanupIsLoggedAndRolledBack) {
  // Leaves dangling pairs by deleting keyword rows, as in the previous test.
  ASSERT_FALSE(Db().CleanupKeywords(fs::path(File() + ".missing")));
  const std::string dangling = DanglingPairs();
  ASSERT_NE(dangling, "0");
  ASSERT_EQ(OwnExec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON ancestors"
                    " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            SQLITE_OK);
  logtest::CapturedLines log;
  // The failure must not escape as an exception. The dangling count staying the same shows the
  // deletes were rolled back.
  EXPECT_NO_THROW(Db().CleanupAncestors());
  EXPECT_EQ(DanglingPairs(), dangling);
  // The message's text depends on the loaded text tables.
  const std::vector<std::string> lines = Matching(log.Lines(), ".*Database: Cleanup.*");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex("error: Database: Cleanup of ancestors failed: .*")))
      << lines[0];
}

TEST_F(CleanupTest, BrowserCleanupRunsBothAndAnswersTheKeywordResult) {
  CloseDatabase();
  TRefPtr<LFileSystem> browser(new LFileSystem());
  browser->OpenDatabase(fs::path(File()), TFileDatabase::kOptionWritable, 100, 20);
  ASSERT_NE(browser->GetDatabase(), nullptr);
  logtest::CapturedLines log;
  // True because Fresh|New is created. The keyword line is logged before the ancestor line.
  EXPECT_TRUE(browser->CleanupDatabase(UserKeywordsFile({"Fresh|New"})));
  const std::vector<std::string> lines = Matching(log.Lines(), ".*Database: Cleanup.*");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("info: Database: Cleanup keywords: .*")));
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("info: Database: Cleanup ancestors: .*")));
  // Queried on the browser's own connection, since the fixture's handle was closed.
  EXPECT_EQ(filedbtest::QueryRows(browser->GetDatabase()->GetConnection()->GetConnection(),
                                  "SELECT COUNT(*) FROM ancestors WHERE file_id NOT IN"
                                  " (SELECT file_id FROM files)"),
            std::vector<std::string>{"0"});
}

TEST_F(CleanupTest, UnusedMarkOfATree) {
  const std::vector<std::string> rows = {"/old", "/old/sub", "/old/sub/a.wav", "/old/b.wav",
                                         "/lib/kick.wav"};
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> expected; // flags & 136 of the rows above, in order
  };
  const std::vector<Case> cases = {
      {"reset clears the mark of the tree only",
       [this] { Db().ResetUnusedFilesMarkForTree(FileId("/old/sub")); },
       {"8", "0", "0", "8", "0"}},
      {"outdated only where marked, in the tree only",
       [this] { Db().MarkUnusedFilesAsOutdated(FileId("/old/sub")); },
       {"8", "136", "136", "8", "0"}},
      {"unmarked rows unchanged",
       [this] { Db().MarkUnusedFilesAsOutdated(FileId("/lib")); },
       {"8", "8", "8", "8", "0"}},
  };
  for (const Case& c : cases) {
    OpenCopyOf(sLibrary);
    // Each case starts from a fresh copy, so the marks are set anew each time.
    Db().GetFileDbCleanup().MarkUnusedFiles();
    // The garbage mark comes with the outdated one; a rescan would clear it.
    ASSERT_EQ(OwnExec("UPDATE files SET flags = flags & ~128"), SQLITE_OK);
    c.run();
    std::vector<std::string> marks;
    for (const std::string& row : rows)
      marks.push_back(One("SELECT flags & " + std::to_string(kUnusedMarks) +
                          " FROM files WHERE file_id = " + std::to_string(FileId(row))));
    EXPECT_EQ(marks, c.expected) << c.what;
  }
}

TEST_F(CleanupTest, OutdatedScannerVersions) {
  // The types must differ, or the second ScopedReader would replace the first.
  const std::uint32_t wav = AFileTypes::FileTypeOfPath(Path("/lib/kick.wav"));
  const std::uint32_t aiff = AFileTypes::FileTypeOfPath(Path("/lib/loop.aif"));
  ASSERT_NE(wav, aiff);
  struct Case {
    const char* what;
    std::optional<std::uint32_t> wavReader; // none: no reader
    std::optional<std::uint32_t> aiffReader;
    bool outdated;
  };
  // Rows below the root: kick.wav 5, loop.aif 3; outside: b.wav 1, sub/a.wav 0.
  const std::vector<Case> cases = {
      {"current versions; rows outside the roots do not count", 5u, 3u, false},
      {"a newer reader", 6u, 3u, true},
      {"an older reader differs too", 5u, 2u, true},
      {"a type without a reader", std::nullopt, 3u, false},
      {"a reader of version 0 is skipped", 0u, 3u, false},
  };
  for (const Case& c : cases) {
    // Folders of every kind have no reader here.
    std::vector<std::unique_ptr<ScopedReader>> readers;
    for (std::uint32_t folderType = 71; folderType <= 76; ++folderType)
      readers.push_back(std::make_unique<ScopedReader>(folderType, std::nullopt));
    readers.push_back(std::make_unique<ScopedReader>(wav, c.wavReader));
    readers.push_back(std::make_unique<ScopedReader>(aiff, c.aiffReader));
    EXPECT_EQ(Db().HasOutdatedScannerVersions(), c.outdated) << c.what;
    // Restored newest first.
    while (!readers.empty())
      readers.pop_back();
  }
}

} // namespace
