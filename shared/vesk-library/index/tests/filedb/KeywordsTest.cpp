// Keyword rows, user keyword edits, removal and renaming of keyword trees,
// the library-wide resets and the browser's keyword slots, on a library
// built once per suite through the database's writers.

#include "FileDatabaseFixture.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/vesk_library/KeywordPaths.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/IAsyncFileRegister.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

constexpr std::uint32_t kFactoryKeyword = SFourCharCode("Keyw");
constexpr std::uint32_t kUserKeyword = SFourCharCode("UKey");
constexpr std::uint32_t kConfigKeyword = SFourCharCode("AKey");

// Every keyword path of the library, from the same tree walk the
// statements use.
constexpr const char* kAllKeywordPathsSql =
    "WITH RECURSIVE keywtree(file_id, keyw, sep) AS (SELECT file_id, '', '' FROM files"
    " WHERE name = '<keywords>' UNION ALL SELECT f.file_id, k.keyw || k.sep || f.name, '|'"
    " FROM files AS f INNER JOIN keywtree AS k ON f.parent_id = k.file_id)"
    " SELECT keyw FROM keywtree WHERE keyw <> '' ORDER BY keyw";

// Converts each text to UTF-8 and sorts the result, so a comparison does not depend on the order
// in which the database returned the paths.
std::vector<std::string> Strings(const std::vector<TString>& texts) {
  std::vector<std::string> result;
  for (const TString& text : texts)
    result.push_back(text.ToUtf8String());
  std::sort(result.begin(), result.end());
  return result;
}

// Keeps the given order and does not sort, because callers pass these lists as inputs to the
// database calls.
std::vector<TString> Texts(std::initializer_list<const char*> texts) {
  std::vector<TString> result;
  for (const char* text : texts)
    result.push_back(TString::FromUtf8(text));
  return result;
}

// File id to sorted paths, comparable across the map types.
using TPathsByFile = std::map<std::uint32_t, std::vector<std::string>>;

// Because std::map orders by file id, two results with the same contents compare equal whatever
// order the source map iterated in.
TPathsByFile Sorted(const TUserKeywordsByFileId& map) {
  TPathsByFile result;
  for (const auto& [fileId, paths] : map)
    result[fileId] = Strings(paths);
  return result;
}

// The library (files on disk in a temporary folder):
//   user.wav    'UKey' Genre|Drums, Genre|Drums|Kick, Genre|Keys
//   factory.wav 'Keyw' Factory|Bass; 'UKey' and 'Keyw' Mixed|Pad
//   mine.wav    'UKey' Factory|Bass
//   plain.wav   no metadata
// and the keyword Spare|Child that no file carries.
class KeywordsTest : public filedbtest::LibraryFixture<KeywordsTest> {
protected:
  // Writes four small files under the suite's root, then registers them through
  // AddOrUpdateFileForPath. The keyword rows and 'Keyw'/'UKey' values therefore come from the
  // database's own writers rather than from hand-made SQL.
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("keywords", "/files.db");
    const std::string root = Root();
    std::filesystem::create_directories(root + "/lib");
    for (const char* name : {"user.wav", "factory.wav", "mine.wav", "plain.wav"})
      std::ofstream(root + "/lib/" + name) << "RIFF data";
    const auto add = [&](const char* name,
                         std::initializer_list<std::pair<std::uint32_t, const char*>> values) {
      // A file with no values gets std::nullopt, not an empty Metadata, so plain.wav is registered
      // with no metadata at all.
      std::optional<Metadata> metadata;
      if (values.size() > 0) {
        metadata.emplace();
        metadata->mVersion = 1;
        for (const auto& [key, value] : values)
          metadata->addValue<std::string>(key, value);
      }
      // Returns the new file id, which the callers store in the suite-wide ids.
      return database->AddOrUpdateFileForPath(fs::path(root + "/lib/" + name), metadata);
    };
    sUser = add("user.wav", {{kUserKeyword, "Genre|Drums"},
                             {kUserKeyword, "Genre|Drums|Kick"},
                             {kUserKeyword, "Genre|Keys"}});
    // factory.wav carries Mixed|Pad under both keys, so tests can check that user-side edits leave
    // the factory assignment in place.
    sFactory = add("factory.wav", {{kFactoryKeyword, "Factory|Bass"},
                                   {kFactoryKeyword, "Mixed|Pad"},
                                   {kUserKeyword, "Mixed|Pad"}});
    sMine = add("mine.wav", {{kUserKeyword, "Factory|Bass"}});
    sPlain = add("plain.wav", {});
    // Creates the Spare and Spare|Child rows with no file assigned, which gives the tests a tree
    // that no metadata carries.
    database->GetOrCreateKeyword(TString("Spare|Child"));
    database->Close();
  }
  // Keyword rows live in the files table, so the returned id is a file id under the '<keywords>'
  // root.
  std::uint32_t Keyword(const char* path) {
    return Db().FindFileIdForKeywordPath(TString::FromUtf8(path));
  }
  // The paths come back sorted by the SQL's ORDER BY, with the empty-path root left out.
  std::vector<std::string> KeywordPaths() { return Rows(kAllKeywordPathsSql); }
  // The file's values under one key, sorted.
  std::vector<std::string> Values(std::uint32_t fileId, std::uint32_t key) {
    // Values are stored once in metadata_values and linked by value_id, so the join is needed to
    // read the text. The ids are plain numbers, so they are spliced into the SQL directly.
    return Rows("SELECT v.value FROM metadata AS m INNER JOIN metadata_values AS v"
                " ON v.id = m.value_id WHERE m.file_id = " +
                std::to_string(fileId) + " AND m.key = " + std::to_string(key) +
                " ORDER BY v.value");
  }
  // The paths of the file's rows in the keywords table, sorted.
  std::vector<std::string> Assigned(std::uint32_t fileId) {
    // Reuses the tree walk but swaps its 16-character filter "WHERE keyw <> ''" for one that keeps
    // only the nodes the keywords table links to this file. The offset is found in a second copy
    // of the same text, so it matches. For factory.wav this yields Factory|Bass and Mixed|Pad.
    return Rows(std::string(kAllKeywordPathsSql)
                    .replace(std::string(kAllKeywordPathsSql).find("WHERE keyw <> ''"), 16,
                             "WHERE file_id IN (SELECT keyw_id FROM keywords WHERE file_id = " +
                                 std::to_string(fileId) + ")"));
  }
  // The files carrying the pending-export mark, in id order.
  std::vector<std::string> Marked() {
    // Ids come back as strings, so callers compare them against Id() values.
    return Rows("SELECT file_id FROM files WHERE flags & 32 = 32 ORDER BY file_id");
  }
  // Turns a file id into the text form that Rows returns.
  static std::string Id(std::uint32_t id) { return std::to_string(id); }
  // Every row of every table that the keyword edits write.
  std::vector<std::string> Snapshot() {
    // Concatenates four ordered dumps. Any row that is inserted, deleted or changed in these
    // columns makes two snapshots differ, which is how the tests prove that a refusal or a
    // rollback wrote nothing.
    std::vector<std::string> rows;
    for (const char* sql : {"SELECT file_id, parent_id, name, flags FROM files ORDER BY file_id",
                            "SELECT file_id, keyw_id FROM keywords ORDER BY 1, 2",
                            "SELECT file_id, key, value_id FROM metadata ORDER BY 1, 2, 3",
                            "SELECT file_id, ancestor_id FROM ancestors ORDER BY 1, 2"})
      for (std::string& row : Rows(sql))
        rows.push_back(std::move(row));
    return rows;
  }

  // Set once in SetUpTestSuite and read by every test. They stay valid in the copies because each
  // copy holds the same rows.
  inline static std::uint32_t sUser = 0, sFactory = 0, sMine = 0, sPlain = 0;
};

TEST_F(KeywordsTest, LibraryIsAsDescribed) {
  // The tree also holds the intermediate nodes Factory, Genre, Mixed and Spare, which were created
  // for the deeper paths.
  EXPECT_EQ(KeywordPaths(),
            (std::vector<std::string>{"Factory", "Factory|Bass", "Genre", "Genre|Drums",
                                      "Genre|Drums|Kick", "Genre|Keys", "Mixed", "Mixed|Pad",
                                      "Spare", "Spare|Child"}));
  EXPECT_EQ(Assigned(sFactory), (std::vector<std::string>{"Factory|Bass", "Mixed|Pad"}));
  // Registering files through AddOrUpdateFileForPath leaves no file marked.
  EXPECT_EQ(Marked(), std::vector<std::string>{});
}

TEST_F(KeywordsTest, TreeQueries) {
  TFileDbMetadata& metadata = Db().GetFileDbMetadata();
  // Returns the node itself and every descendant, each as a full path.
  EXPECT_EQ(Strings(metadata.GetKeywordTree(Keyword("Genre"))),
            (std::vector<std::string>{"Genre", "Genre|Drums", "Genre|Drums|Kick", "Genre|Keys"}));
  EXPECT_EQ(Sorted(metadata.GetUserKeywordsByFileId(Keyword("Genre"))),
            (TPathsByFile{{sUser, {"Genre|Drums", "Genre|Drums|Kick", "Genre|Keys"}}}));
  // factory.wav holds Mixed|Pad under 'Keyw' too: no user assignment.
  EXPECT_EQ(Sorted(metadata.GetUserKeywordsByFileId(Keyword("Mixed"))), TPathsByFile{});
  // Factory|Bass is held by mine.wav under 'UKey' and by factory.wav under 'Keyw'. Only mine.wav
  // is listed, because factory.wav's hold on it is a factory one.
  EXPECT_EQ(Sorted(metadata.GetUserKeywordsByFileId(Keyword("Factory"))),
            (TPathsByFile{{sMine, {"Factory|Bass"}}}));

  // The call promises no order, so the keys are sorted before they are compared.
  std::vector<std::uint32_t> keys = metadata.GetMetadataKeysForKeywordTree(Keyword("Factory"));
  std::sort(keys.begin(), keys.end());
  // 'Keyw' comes from factory.wav and 'UKey' from mine.wav, both through Factory|Bass.
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{kFactoryKeyword, kUserKeyword}));
  EXPECT_EQ(metadata.GetMetadataKeysForKeywordTree(Keyword("Genre|Drums")),
            std::vector<std::uint32_t>{kUserKeyword});
  // Spare's tree has rows but no value, so it has no key.
  EXPECT_TRUE(metadata.GetMetadataKeysForKeywordTree(Keyword("Spare")).empty());

  // No keyword row has id 0.
  EXPECT_TRUE(metadata.GetKeywordTree(0).empty());
  EXPECT_TRUE(metadata.GetUserKeywordsByFileId(0).empty());
  EXPECT_TRUE(metadata.GetMetadataKeysForKeywordTree(0).empty());
}

// Spaces around each segment are trimmed. An existing path returns its own id. A path with any
// empty segment is refused with id 0.
TEST_F(KeywordsTest, GetOrCreateKeywordTrimsAndRefusesEmptyNames) {
  const struct {
    const char* path;
    // The row's path, nullptr when refused.
    const char* created;
  } cases[] = {
      {" Genre | New ", "Genre|New"},
      {"Genre|Keys", "Genre|Keys"},
      {"", nullptr},
      {"   ", nullptr},
      {"a||b", nullptr},
      {"a| ", nullptr},
      {"|a", nullptr},
      {"a|", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case starts from a fresh copy, so a row created by one case cannot turn a later case
    // into a lookup.
    OpenCopyOf(sLibrary);
    const std::vector<std::string> before = Snapshot();
    const std::uint32_t id = Db().GetOrCreateKeyword(TString::FromUtf8(c.path));
    if (c.created) {
      EXPECT_NE(id, 0u);
      // The id must be the one stored under the trimmed path, so " Genre | New " and "Genre|New"
      // name the same row.
      EXPECT_EQ(id, Keyword(c.created));
    } else {
      // Id 0 is the refusal answer, and the snapshot shows that nothing was half-created.
      EXPECT_EQ(id, 0u);
      EXPECT_EQ(Snapshot(), before);
    }
    // No case may leave a path in the tree that SIsValidKeywordPath rejects.
    for (const std::string& path : KeywordPaths())
      EXPECT_TRUE(SIsValidKeywordPath(TString::FromUtf8(path))) << path;
  }
}

TEST_F(KeywordsTest, RemoveKeyword) {
  // result is the user assignments removed, per file. goneKeywords are the tree paths that
  // disappear. marked lists the files carrying the mark afterwards.
  const struct {
    const char* what;
    const char* keyword;
    TPathsByFile result;
    std::vector<std::string> goneKeywords;
    std::vector<std::uint32_t> marked;
    // factory.wav's, whose 'UKey' Mixed|Pad is also a 'Keyw' value.
    std::vector<std::string> factoryUserValues;
  } cases[] = {
      // Only user metadata names the tree: the rows go.
      {"user only",
       "Genre|Drums",
       {{sUser, {"Genre|Drums", "Genre|Drums|Kick"}}},
       {"Genre|Drums", "Genre|Drums|Kick"},
       {sUser},
       {"Mixed|Pad"}},
      // Factory metadata keeps the rows and its own assignment.
      {"factory too", "Factory", {{sMine, {"Factory|Bass"}}}, {}, {sFactory, sMine}, {"Mixed|Pad"}},
      // No user assignment listed; the 'UKey' value goes, the row stays.
      {"user and factory on one file", "Mixed|Pad", {}, {}, {sFactory}, {}},
      {"carried by none", "Spare", {}, {"Spare", "Spare|Child"}, {}, {"Mixed|Pad"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenCopyOf(sLibrary);
    // The tree is captured before the call, so the expected tree is this list minus goneKeywords.
    std::vector<std::string> keywords = KeywordPaths();
    // 'Keyw' values must come through every case unchanged.
    const std::vector<std::string> factoryBefore = Values(sFactory, kFactoryKeyword);

    // Removing Genre|Drums also takes Genre|Drums|Kick, because the whole subtree under the id
    // goes.
    EXPECT_EQ(Sorted(Db().RemoveKeyword(Keyword(c.keyword))), c.result);

    // Each listed path must be present before the call, or find returns end and the erase is
    // invalid.
    for (const std::string& gone : c.goneKeywords)
      keywords.erase(std::find(keywords.begin(), keywords.end(), gone));
    EXPECT_EQ(KeywordPaths(), keywords);
    std::vector<std::string> marked;
    for (const std::uint32_t id : c.marked)
      marked.push_back(Id(id));
    EXPECT_EQ(Marked(), marked);
    // The factory key is never written by a removal.
    EXPECT_EQ(Values(sFactory, kFactoryKeyword), factoryBefore);
    EXPECT_EQ(Values(sFactory, kUserKeyword), c.factoryUserValues);
    // factory.wav's rows in the keywords table stay in every case, even after its 'UKey' Mixed|Pad
    // goes, because its 'Keyw' values still name both paths.
    EXPECT_EQ(Assigned(sFactory), (std::vector<std::string>{"Factory|Bass", "Mixed|Pad"}));
    // No user value of the tree is left, and no assignment without one.
    for (const std::uint32_t file : {sUser, sFactory, sMine})
      for (const std::string& value : Values(file, kUserKeyword))
        EXPECT_FALSE(
            SIsKeywordPathAtOrBelow(TString::FromUtf8(c.keyword), TString::FromUtf8(value)))
            << value;
  }
}

TEST_F(KeywordsTest, RemoveKeywordOfNoKeywordChangesNothing) {
  const std::vector<std::string> before = Snapshot();
  // The root is a files row like a keyword, so its id is read back from the table rather than
  // assumed.
  const std::uint32_t root =
      static_cast<std::uint32_t>(std::stoul(Rows("SELECT file_id FROM files WHERE name = "
                                                 "'<keywords>'")
                                                .at(0)));
  // Tries id 0, a file that is not a keyword, the root itself and an id with no row. Each must
  // return an empty map.
  for (const std::uint32_t id : {0u, sUser, root, 999999u}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(Db().RemoveKeyword(id).empty());
  }
  // One snapshot covers all four calls, so none of them may write anything.
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(KeywordsTest, RenameUserKeywordRebasesTheAssignments) {
  // The new name replaces the last segment of the path, and every descendant is rebased with it:
  // Genre|Drums|Kick becomes Genre|Percussion|Kick.
  const TRenamedKeywordsByFileId result =
      Db().RenameKeyword(Keyword("Genre|Drums"), TString("Genre|Drums"), TString("Percussion"));

  ASSERT_EQ(result.size(), 1u);
  ASSERT_EQ(result.count(sUser), 1u);
  // The first of the pair holds the old paths and the second the new ones, for each file whose
  // user values changed.
  EXPECT_EQ(Strings(result.at(sUser).first),
            (std::vector<std::string>{"Genre|Drums", "Genre|Drums|Kick"}));
  EXPECT_EQ(Strings(result.at(sUser).second),
            (std::vector<std::string>{"Genre|Percussion", "Genre|Percussion|Kick"}));
  EXPECT_EQ(Values(sUser, kUserKeyword),
            (std::vector<std::string>{"Genre|Keys", "Genre|Percussion", "Genre|Percussion|Kick"}));
  // The keywords table follows the rewritten values, so the file's assigned paths equal its 'UKey'
  // values.
  EXPECT_EQ(Assigned(sUser), Values(sUser, kUserKeyword));
  // The old Drums nodes are gone, and the new ones sit under the same Genre parent.
  EXPECT_EQ(KeywordPaths(),
            (std::vector<std::string>{"Factory", "Factory|Bass", "Genre", "Genre|Keys",
                                      "Genre|Percussion", "Genre|Percussion|Kick", "Mixed",
                                      "Mixed|Pad", "Spare", "Spare|Child"}));
  // Only user.wav's values changed, so only it is marked.
  EXPECT_EQ(Marked(), std::vector<std::string>{Id(sUser)});
}

TEST_F(KeywordsTest, RenameKeepsFactoryRowsAndRecreatesUncarriedTrees) {
  // Factory|Bass: mine.wav's user keyword moves, factory.wav keeps its own.
  const TRenamedKeywordsByFileId factory =
      Db().RenameKeyword(Keyword("Factory"), TString("Factory"), TString("Works"));
  ASSERT_EQ(factory.count(sMine), 1u);
  EXPECT_EQ(Strings(factory.at(sMine).second), std::vector<std::string>{"Works|Bass"});
  EXPECT_EQ(Values(sMine, kUserKeyword), std::vector<std::string>{"Works|Bass"});
  // factory.wav holds Factory|Bass through 'Keyw', so that row survives next to the new
  // Works|Bass, and both trees appear below.
  EXPECT_EQ(Assigned(sFactory), (std::vector<std::string>{"Factory|Bass", "Mixed|Pad"}));

  // No file carries Spare: the tree is made again under the new name.
  EXPECT_TRUE(Db().RenameKeyword(Keyword("Spare"), TString("Spare"), TString("Extra")).empty());
  EXPECT_EQ(KeywordPaths(),
            (std::vector<std::string>{"Extra", "Extra|Child", "Factory", "Factory|Bass", "Genre",
                                      "Genre|Drums", "Genre|Drums|Kick", "Genre|Keys", "Mixed",
                                      "Mixed|Pad", "Works", "Works|Bass"}));
}

TEST_F(KeywordsTest, RefusedRenamesChangeNothing) {
  const struct {
    const char* what;
    // path must equal the keyword's own path before newName is applied. Each case breaks one rule:
    // a clash, no change, a bad name, or a mismatched or invalid path.
    const char* path;
    const char* newName;
  } cases[] = {
      {"a sibling's name", "Genre|Drums", "Keys"},
      {"its own name", "Genre|Drums", "Drums"},
      {"its own name with blanks", "Genre|Drums", " Drums "},
      {"empty", "Genre|Drums", ""},
      {"blank", "Genre|Drums", "  "},
      {"a separator", "Genre|Drums", "a|b"},
      {"not the keyword's path", "Genre|Keys", "Other"},
      {"an invalid path", "Genre||Drums", "Other"},
  };
  // The snapshot is taken once, and no copy is reopened between cases. Each case must therefore
  // leave the same rows, or later comparisons fail too.
  const std::vector<std::string> before = Snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Db().RenameKeyword(Keyword("Genre|Drums"), TString::FromUtf8(c.path),
                                   TString::FromUtf8(c.newName))
                    .empty());
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(KeywordsTest, RefusalsInsideACallersTransactionKeepItsWork) {
  const std::function<void(TFileDatabase&, std::uint32_t)> refusals[] = {
      [](TFileDatabase& db, std::uint32_t drums) {
        // Keys is already a sibling under Genre, so the rename is refused.
        EXPECT_TRUE(db.RenameKeyword(drums, TString("Genre|Drums"), TString("Keys")).empty());
      },
      [](TFileDatabase& db, std::uint32_t drums) {
        // The given path is not the path of the Drums id, so the rename is refused.
        EXPECT_TRUE(db.RenameKeyword(drums, TString("Genre|Other"), TString("New")).empty());
      },
      [&](TFileDatabase& db, std::uint32_t) { EXPECT_TRUE(db.RemoveKeyword(sPlain).empty()); },
  };
  for (const auto& refusal : refusals) {
    OpenCopyOf(sLibrary);
    {
      // The caller owns this transaction. A refusal inside it must not roll it back or end it.
      quorvan::database::Transaction outer;
      Db().BeginTransaction(outer, true);
      // Work done in the outer transaction before the refusal, which must survive it.
      Db().SetFileKeywords(static_cast<std::int32_t>(sPlain), Texts({"Kept"}), {});
      refusal(Db(), Keyword("Genre|Drums"));
      std::error_code error;
      // The commit must still succeed after the refusal, and the value written before it must
      // persist.
      outer.commit(error);
      EXPECT_FALSE(error);
    }
    EXPECT_EQ(Values(sPlain, kUserKeyword), std::vector<std::string>{"Kept"});
  }
}

TEST_F(KeywordsTest, FailingEditsRollBack) {
  // The keyword rows refuse to go, so the removal fails at its last step.
  ASSERT_EQ(Exec("CREATE TRIGGER keep_drums BEFORE DELETE ON files WHEN old.name = 'Drums'"
                 " BEGIN SELECT RAISE(ABORT, 'kept'); END"),
            SQLITE_OK);
  const std::vector<std::string> before = Snapshot();
  EXPECT_THROW(Db().RemoveKeyword(Keyword("Genre|Drums")), TException);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_THROW(
      Db().RenameKeyword(Keyword("Genre|Drums"), TString("Genre|Drums"), TString("Percussion")),
      TException);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(KeywordsTest, SetFileKeywords) {
  // newKeywords are added where missing and oldKeywords removed where absent from the new list.
  // userKeywords are the file's 'UKey' values afterwards.
  const struct {
    const char* what;
    std::int32_t fileId;
    std::vector<TString> newKeywords;
    std::vector<TString> oldKeywords;
    std::vector<std::string> userKeywords;
    bool marked;
  } cases[] = {
      // A, in both lists, stays.
      {"add B, remove C, keep A",
       static_cast<std::int32_t>(sUser),
       Texts({"Genre|Keys", "New|B"}),
       Texts({"Genre|Keys", "Genre|Drums"}),
       {"Genre|Drums|Kick", "Genre|Keys", "New|B"},
       true},
      {"only empty texts",
       static_cast<std::int32_t>(sUser),
       Texts({""}),
       Texts({""}),
       {"Genre|Drums", "Genre|Drums|Kick", "Genre|Keys"},
       true},
      {"id 0", 0, Texts({"New|B"}), {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenCopyOf(sLibrary);
    Db().SetFileKeywords(c.fileId, c.newKeywords, c.oldKeywords);
    // Only positive ids have rows to check. Id 0 names no file.
    if (c.fileId > 0) {
      const auto id = static_cast<std::uint32_t>(c.fileId);
      EXPECT_EQ(Values(id, kUserKeyword), c.userKeywords);
      EXPECT_EQ(Assigned(id), c.userKeywords);
    }
    // Even the case with only empty texts, which changes no value, marks user.wav. The id-0 case
    // marks nothing.
    EXPECT_EQ(Marked(),
              c.marked ? std::vector<std::string>{Id(sUser)} : std::vector<std::string>{});
    // The call must not create a files row for id 0.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM files WHERE file_id = 0"), std::vector<std::string>{"0"});
  }
}

TEST_F(KeywordsTest, SetKeywordsWithAllPreviousValues) {
  using TAll = TFileDbMetadata::TAllPreviousValues;
  // factory chooses the key to rewrite: 'Keyw' when true, 'UKey' when false. mark asks for the
  // file to be marked. marked is what the file ends up with.
  const struct {
    const char* what;
    std::set<TString> keywords;
    bool mark;
    bool factory;
    std::vector<std::string> factoryValues;
    std::vector<std::string> userValues;
    bool marked;
  } cases[] = {
      {"factory, marked",
       {TString("Lead"), TString("")},
       true,
       true,
       {"Lead"},
       {"Mixed|Pad"},
       false},
      {"factory cleared", {}, true, true, {}, {"Mixed|Pad"}, false},
      {"user, marked",
       {TString("Mine")},
       true,
       false,
       {"Factory|Bass", "Mixed|Pad"},
       {"Mine"},
       true},
      {"user, unmarked", {}, false, false, {"Factory|Bass", "Mixed|Pad"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenCopyOf(sLibrary);
    // A value of the third key, which no case may touch.
    quorvan::vesk_library::MetadataUpdate add;
    // A third-key value is added before each call, so the check after it shows that neither
    // rewrite touches other keys.
    add.add<std::string>(kConfigKeyword, "Config|Tag");
    Db().SetMetadataValues(sFactory, add);

    // The set replaces all values of the chosen key, so an empty set clears them. The other key's
    // values are left as they were.
    Db().GetFileDbMetadata().SetKeywords(sFactory, c.keywords, TAll(), c.mark, c.factory);
    EXPECT_EQ(Values(sFactory, kFactoryKeyword), c.factoryValues);
    EXPECT_EQ(Values(sFactory, kUserKeyword), c.userValues);
    EXPECT_EQ(Values(sFactory, kConfigKeyword), std::vector<std::string>{"Config|Tag"});
    EXPECT_EQ(Marked(),
              c.marked ? std::vector<std::string>{Id(sFactory)} : std::vector<std::string>{});
  }
}

TEST_F(KeywordsTest, ResetsOfColoursAndPluginScannerVersions) {
  // Gives user.wav a colour so the reset has something to undo.
  Db().GetImportExport().SetAllColors(static_cast<std::int32_t>(sUser), 0x6, false);
  const std::uint32_t plugin = Db().AddOrUpdatePlugin(
      TPluginInfo{TString("Pad"), TString("Synths"), TString("device:vst3:pad"), TString()});
  // Every row gets a non-zero scanner_version, so the reset's reach is visible.
  ASSERT_EQ(Exec("UPDATE files SET scanner_version = 7"), SQLITE_OK);

  Db().GetFileDbMetadata().ResetAllColors();
  Db().GetFileDbMetadata().ResetScannerVersionForAllPlugins();
  // After the reset a single colour value remains across all rows.
  EXPECT_EQ(Rows("SELECT DISTINCT colors FROM files"), std::vector<std::string>{"1"});
  // Only the plugin row is reset, so the plugin reset leaves files and keywords alone.
  EXPECT_EQ(Rows("SELECT file_id FROM files WHERE scanner_version = 0"),
            std::vector<std::string>{Id(plugin)});
}

// Runs the clean-ups of the keyword tree.
TEST_F(KeywordsTest, RemoveAllKeywordsLeavesOnlyTheRoot) {
  // Afterwards no keyword path is left, the root row stays, the keywords table is empty, and no
  // value remains under any of the three keys.
  Db().GetFileDbMetadata().RemoveAllKeywords();
  EXPECT_EQ(KeywordPaths(), std::vector<std::string>{});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM files WHERE name = '<keywords>'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM keywords"), std::vector<std::string>{"0"});
  for (const std::uint32_t key : {kFactoryKeyword, kUserKeyword, kConfigKeyword})
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM metadata WHERE key = " + std::to_string(key)),
              std::vector<std::string>{"0"});
}

// Records the keyword posts; every other post fails the test.
class TKeywordRegister : public TForgetable, public IAsyncFileRegister {
public:
  // The keyword tests expect none of these posts. Each records a non-fatal failure and lets the
  // test run on.
  void PostRescanPath(const fs::path&, TRescanDone) override { Unexpected(); }
  void PostAddOrUpdatePath(const fs::path&, const quorvan::vesk_library::MetadataUpdate&) override {
    Unexpected();
  }
  void PostSetCloudManagerData(const fs::path&, const TString&, std::uint32_t, const TString&,
                               const TString&, bool, const TReferences&) override {
    Unexpected();
  }
  void PostSetColor(std::uint32_t, std::int32_t, bool) override { Unexpected(); }
  void PostSetAllColors(std::uint32_t, std::uint32_t) override { Unexpected(); }
  void PostSetFileKeywords(const std::vector<std::uint32_t>& fileIds,
                           const std::vector<TString>& newKeywords,
                           const std::vector<TString>&) override {
    // Records how many files and the first new keyword in sorted order. The call needs at least
    // one new keyword, or at(0) throws.
    mCalls.push_back("SetFileKeywords " + std::to_string(fileIds.size()) + " " +
                     Strings(newKeywords).at(0));
  }
  void PostRemoveKeyword(std::uint32_t keywordId) override {
    mCalls.push_back("RemoveKeyword " + std::to_string(keywordId));
  }
  // Records the id, the path and the new name, so the test can check that they arrive unchanged.
  void PostRenameKeyword(std::uint32_t keywordId, const TString& path,
                         const TString& newName) override {
    mCalls.push_back("RenameKeyword " + std::to_string(keywordId) + " " + path.ToUtf8String() +
                     " " + newName.ToUtf8String());
  }
  void FileGoneFromPath(const fs::path&, std::uint32_t) override { Unexpected(); }
  void PostIncreaseUseCount(std::uint32_t) override { Unexpected(); }
  void PostSetUseCount(std::uint32_t, std::uint32_t) override { Unexpected(); }
  void PostSetUserData(const TUserData&) override { Unexpected(); }
  void PostSynchronizeAvailablePacks(const std::vector<TPackData>&) override { Unexpected(); }
  void PostSynchronizeUnavailablePacks(const std::vector<TPackData>&) override { Unexpected(); }
  void PostUpdateDeviceVisibility(const std::vector<std::string>&, std::uint32_t,
                                  std::optional<std::uint32_t>) override {
    Unexpected();
  }

  // One entry per recorded post, in the order the posts arrived.
  std::vector<std::string> mCalls;

private:
  // ADD_FAILURE is non-fatal, so one unexpected post does not hide later checks.
  static void Unexpected() { ADD_FAILURE() << "unexpected post"; }
};

TEST_F(KeywordsTest, SlotsWithoutDatabaseAnswerEmpty) {
  // The file system has no open database, so each slot must return its empty answer or do nothing,
  // without throwing.
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  EXPECT_EQ(fileSystem->GetOrCreateKeyword(TString("A")), 0u);
  EXPECT_TRUE(fileSystem->RemoveKeyword(1).empty());
  EXPECT_TRUE(fileSystem->RenameKeyword(1, TString("A"), TString("B")).empty());
  EXPECT_TRUE(fileSystem->GetMetadataKeysForKeywordTree(1).empty());
  EXPECT_NO_THROW(fileSystem->RemoveAllKeywords());
  EXPECT_NO_THROW(fileSystem->ClearUserKeywords({1, 2}));
  EXPECT_NO_THROW(fileSystem->PostRemoveKeyword(1));
}

TEST_F(KeywordsTest, SlotsForwardOrPost) {
  // The fixture's database is closed so that LFileSystem can open the same file writable.
  CloseDatabase();
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  fileSystem->OpenDatabase(fs::path(File()), TFileDatabase::kOptionWritable, 100, 20);
  // Calls go through the ILibrary interface to test the slots as the library exposes them.
  NFileSystemLibrary::ILibrary& library = *fileSystem;
  const auto keyword = [&](const char* path) {
    return fileSystem->GetDatabase()->FindFileIdForKeywordPath(TString(path));
  };

  // An empty path is refused with 0, as in the database itself.
  EXPECT_EQ(library.GetOrCreateKeyword(TString()), 0u);
  // The path already exists, so its existing id comes back.
  const std::uint32_t keys = library.GetOrCreateKeyword(TString("Genre|Keys"));
  EXPECT_EQ(keys, keyword("Genre|Keys"));
  EXPECT_EQ(fileSystem->GetMetadataKeysForKeywordTree(keys),
            std::vector<std::uint32_t>{kUserKeyword});

  // Without a register the posts run here, for each file in order.
  library.PostSetFileKeywords({sMine, sPlain}, Texts({"Posted"}), {});
  // plain.wav gets Posted as its only user value. mine.wav gets it too, which the rename check
  // below shows.
  EXPECT_EQ(Values(sPlain, kUserKeyword), std::vector<std::string>{"Posted"});
  // Posted is a root-level keyword, so the rename moves it to Moved on both files.
  library.PostRenameKeyword(keyword("Posted"), TString("Posted"), TString("Moved"));
  EXPECT_EQ(Values(sMine, kUserKeyword), (std::vector<std::string>{"Factory|Bass", "Moved"}));
  library.PostRemoveKeyword(keyword("Moved"));
  // Removing Moved clears plain.wav's only user value.
  EXPECT_EQ(Values(sPlain, kUserKeyword), std::vector<std::string>{});

  // Clearing takes every user keyword and sets no mark of its own.
  ASSERT_EQ(Exec("UPDATE files SET flags = flags & ~32"), SQLITE_OK);
  // The id 0 in the list is passed through, and factory.wav is not listed, so it keeps its
  // Mixed|Pad.
  library.ClearUserKeywords({sUser, 0, sMine});
  EXPECT_EQ(Values(sUser, kUserKeyword), std::vector<std::string>{});
  EXPECT_EQ(Values(sMine, kUserKeyword), std::vector<std::string>{});
  EXPECT_EQ(Values(sFactory, kUserKeyword), std::vector<std::string>{"Mixed|Pad"});
  // The marks were cleared just before the call, so any mark here would have been set by the
  // clear.
  EXPECT_EQ(Marked(), std::vector<std::string>{});

  TRefPtr<TKeywordRegister> fileRegister(new TKeywordRegister());
  // From now on the posts go to the register instead of running against the database.
  fileSystem->SetAsyncFileRegister(fileRegister);
  const std::vector<std::string> before = Snapshot();
  library.PostSetFileKeywords({sMine, sPlain}, Texts({"Late"}), {});
  library.PostRemoveKeyword(keys);
  library.PostRenameKeyword(keys, TString("Genre|Keys"), TString("Piano"));
  // The register sees the posts in call order, with their ids and texts passed through unchanged.
  EXPECT_EQ(fileRegister->mCalls,
            (std::vector<std::string>{"SetFileKeywords 2 Late", "RemoveKeyword " + Id(keys),
                                      "RenameKeyword " + Id(keys) + " Genre|Keys Piano"}));
  // Nothing ran locally: the database is exactly as before the three posts.
  EXPECT_EQ(Snapshot(), before);
}

} // namespace
