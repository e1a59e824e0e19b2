// The by-file-type and templates labels: visible files of some kinds below
// library places, once per place with a search term; the songs of
// templates folders in places, shown or not; and the browser's slots, on a
// library built once per suite through the database's writers.

#include "filedb/FileDatabaseFixture.h"

#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TByFileTypeLabelDbComponent.h"
#include "quorvan/vesk_library/components/TTemplatesLabelDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

constexpr std::uint32_t kFolderKinds = 0x300;

// The library (below the suite's tree):
//   lib              place kind 0
//     Samples/       loop.wav; Hidden/secret.wav (Hidden not shown)
//     Sub            place kind 4 inside lib: deep.wav
//     Templates      'tmpl': song.qvs, ghost.qvs (not shown)
//     Songs/         other.qvs
//   user             place kind 2 without a library place above
//     Stuff/         stray.wav
//     Tpl            'tmpl': tune.qvs
//   loose            no place
//     Tpl            'tmpl': lost.qvs
class ByFileTypeTemplatesTest : public filedbtest::LibraryFixture<ByFileTypeTemplatesTest> {
protected:
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("by-file-type", "/db/files.db");
    for (const char* relative : {"/lib/Templates", "/user/Tpl", "/loose/Tpl"}) {
      std::filesystem::create_directories(Root() + relative);
      Metadata metadata;
      metadata.mVersion = 1;
      metadata.mFileType = SFourCharCode("tmpl");
      ASSERT_GE(database->AddOrUpdateFileForPath(Path(relative), metadata), 1u);
    }
    for (const char* relative :
         {"/lib/Samples/loop.wav", "/lib/Samples/Hidden/secret.wav", "/lib/Sub/deep.wav",
          "/user/Stuff/stray.wav", "/lib/Templates/song.qvs", "/lib/Templates/ghost.qvs",
          "/lib/Songs/other.qvs", "/user/Tpl/tune.qvs", "/loose/Tpl/lost.qvs"}) {
      MakeOnDisk(relative, false);
      std::optional<Metadata> metadata;
      if (std::string(relative).ends_with(".qvs")) {
        metadata.emplace();
        metadata->mVersion = 1;
        metadata->mFileType = SFourCharCode("qvs-");
      }
      ASSERT_GE(database->AddOrUpdateFileForPath(Path(relative), metadata), 1u);
    }
    const auto folder = [&](const char* relative, std::uint32_t kind) {
      return TLibraryFolder{database->FindFileIdForPath(Path(relative)), kind, TString(relative)};
    };
    database->SetLibraryFolders({folder("/lib", 0), folder("/lib/Sub", 4), folder("/user", 2)});
    for (const char* hidden : {"/lib/Samples/Hidden", "/lib/Templates/ghost.qvs"})
      database->SetVisibilityFlags(
          static_cast<std::int32_t>(database->FindFileIdForPath(Path(hidden))), 0);
    database->Close();
  }

  static std::vector<std::string> Names(const std::vector<TFileData>& rows) {
    return filedbtest::SortedNames(rows);
  }
  std::uint32_t AudioKind() {
    const std::vector<std::string> rows =
        OwnRows("SELECT file_kind FROM files WHERE name = 'loop.wav'");
    return rows.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(rows.front()));
  }
};

using TNames = std::vector<std::string>;
const TNames kTemplateSongs = {"ghost.qvs", "song.qvs", "tune.qvs"};

TEST_F(ByFileTypeTemplatesTest, FilesOrFoldersByMaskAndTerm) {
  const std::uint32_t audio = AudioKind();
  ASSERT_NE(audio, 0u);
  ASSERT_EQ(audio & kFolderKinds, 0u);
  struct Case {
    const char* term;
    std::uint32_t mask;
    TNames files;
  } cases[] = {
      // Below library places only, shown when browsing only.
      {"", audio, {"deep.wav", "loop.wav"}},
      {"", audio | kFolderKinds, {"Samples", "Songs", "Sub", "Templates", "deep.wav", "loop.wav"}},
      {"", kFolderKinds, {"Samples", "Songs", "Sub", "Templates"}},
      {"", 0, {}},
      // Below two library places: twice with a usable term, once without.
      {"deep", audio, {"deep.wav", "deep.wav"}},
      {"de", audio, {"deep.wav", "loop.wav"}},
      {"loop", audio, {"loop.wav"}},
      {"loop", kFolderKinds, {}},
      {"secret", audio, {}},
      {"stray", audio, {}},
      {"samples", kFolderKinds, {"Samples"}},
      {"loop", 0, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(Db().GetByFileTypeLabel().GetFilesOrFoldersForMask(c.term, c.mask)), c.files)
        << "'" << c.term << "' " << c.mask;
}

TEST_F(ByFileTypeTemplatesTest, TemplateSongsByTerm) {
  ASSERT_EQ(OwnRows("SELECT flags & 1 FROM files WHERE name = 'ghost.qvs'"), TNames{"0"});
  struct Case {
    const char* term;
    TNames songs;
  } cases[] = {
      // In a templates folder inside any place, shown or not.
      {"", kTemplateSongs},   {"so", kTemplateSongs},
      {"song", {"song.qvs"}}, {"ghost", {"ghost.qvs"}},
      {"tune", {"tune.qvs"}}, {"lost", {}},
      {"other", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(Db().GetTemplatesLabel().GetTemplateSongs(c.term)), c.songs)
        << "'" << c.term << "'";
}

TEST_F(ByFileTypeTemplatesTest, TheBrowserSlotsAnswerEmptyWithoutADatabase) {
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  EXPECT_TRUE(fileSystem->GetFilesOrFoldersForMask("", kFolderKinds).empty());
  EXPECT_TRUE(fileSystem->GetTemplateSongs("").empty());
  CloseDatabase();
  fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  EXPECT_EQ(Names(fileSystem->GetFilesOrFoldersForMask("", kFolderKinds)),
            (TNames{"Samples", "Songs", "Sub", "Templates"}));
  EXPECT_EQ(Names(fileSystem->GetTemplateSongs("")), kTemplateSongs);
}

} // namespace
