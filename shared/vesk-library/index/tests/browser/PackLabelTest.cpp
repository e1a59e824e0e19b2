// The pack label: the search term's full-text expression, the choice of
// pack statement by filter and term, and the browser's slot, on a library
// built once per suite through the database's writers.

#include "filedb/FileDatabaseFixture.h"

#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

constexpr std::uint32_t kDeviceTypeKey = SFourCharCode("DvTy");
constexpr std::uint32_t kDeviceIdKey = SFourCharCode("DvId");
constexpr const char* kDrumKivetId = "device:quorvan:instr:RariRovezIzurid";

TEST(SearchTermTest, EveryWordBecomesOneQuotedPhrase) {
  struct Case {
    const char* term;
    const char* expression;
  } cases[] = {
      {"bright strings", "\"bright\" \"strings\""},
      {"  bright \t strings  ", "\"bright\" \"strings\""},
      {"brig*", "\"brig*\""},
      {"br\"ig\"ht", "\"br ig ht\""},
      {"\"bright", "\"bright\""},
      {"(foo", "\"(foo\""},
      {"a OR b", "\"a\" \"OR\" \"b\""},
      {"x NEAR y", "\"x\" \"NEAR\" \"y\""},
      {"sys:kick -snare", "\"sys:kick\" \"-snare\""},
      {"kick - snare", "\"kick\" \"snare\""},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
      {"", ""},
      {"\"\"\"\"\"\" * ()", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SMatchExpressionForSearchTerm(c.term), c.expression) << c.term;
}

// Answers a pack id for every folder-information file, as the host's reader
// does for a pack folder.
class TPackFolderInfoReader final : public IFolderInfoReader {
public:
  bool ReadFolderInfo(const fs::path&, TProjectFolderInfo& info) override {
    info.mPackId = TString("pack.beta");
    return true;
  }
};

// The library (below the suite's tree); the four places are pack folders:
//   Alpha  place kind 0: alpha-lead.wav, Keys/grand.wav (instrument)
//   Beta   place kind 6, typed from its folder information alone (no
//          metadata): kit.wav (instrument, the Drum Kivet device),
//          echo.wav (audio effect)
//   Gamma  place kind 0, hidden from search, its content shown again:
//          gamma-hidden.wav (instrument)
//   Delta  place kind 3 (not a pack): delta.wav
//   packs: 'apck' "Bright Strings", 'upck' "Dusty Tapes"
class PackLabelTest : public filedbtest::LibraryFixture<PackLabelTest> {
protected:
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("pack-label", "/db/files.db");
    const std::string root = Root();
    // As the scanner writes them: the folder reader's metadata carries the
    // pack folder's type code and pack id.
    for (const char* name : {"Alpha", "Gamma", "Delta"}) {
      std::filesystem::create_directories(root + "/lib/" + name);
      Metadata metadata;
      metadata.mVersion = 8;
      metadata.mFileType = SFourCharCode("lfld");
      metadata.setValue<std::string>(SFourCharCode("PaId"), std::string("pack.") + name);
      ASSERT_GE(database->AddOrUpdateFileForPath(fs::path(root + "/lib/" + name), metadata), 1u);
    }
    std::filesystem::create_directories(root + "/lib/Beta/Quorvan Folder Info");
    std::ofstream(root + "/lib/Beta/Quorvan Folder Info/Properties.cfg") << "pack";
    TPackFolderInfoReader reader;
    sFolderInfoReader = &reader;
    const std::uint32_t beta = database->AddOrUpdateFileForPath(fs::path(root + "/lib/Beta"), {});
    sFolderInfoReader = nullptr;
    ASSERT_GE(beta, 1u);
    const auto add = [&](const std::string& relative, const char* deviceType,
                         const char* deviceId) {
      MakeOnDisk(relative, false);
      std::optional<Metadata> metadata;
      if (deviceType) {
        metadata.emplace();
        metadata->mVersion = 1;
        metadata->setValue<std::string>(kDeviceTypeKey, deviceType);
        if (deviceId)
          metadata->setValue<std::string>(kDeviceIdKey, deviceId);
      }
      ASSERT_GE(database->AddOrUpdateFileForPath(fs::path(root + relative), metadata), 1u);
    };
    add("/lib/Alpha/alpha-lead.wav", nullptr, nullptr);
    add("/lib/Alpha/Keys/grand.wav", "Instrument", nullptr);
    add("/lib/Beta/kit.wav", "Instrument", kDrumKivetId);
    add("/lib/Beta/echo.wav", "Audio Effect", nullptr);
    add("/lib/Gamma/gamma-hidden.wav", "Instrument", nullptr);
    add("/lib/Delta/delta.wav", nullptr, nullptr);
    const auto folder = [&](const char* name, std::uint32_t kind) {
      return TLibraryFolder{database->FindFileIdForPath(fs::path(root + "/lib/" + name)), kind,
                            TString(name)};
    };
    database->SetLibraryFolders(
        {folder("Alpha", 0), folder("Beta", 6), folder("Gamma", 0), folder("Delta", 3)});
    const auto show = [&](const char* relative, std::uint32_t bits) {
      database->SetVisibilityFlags(
          static_cast<std::int32_t>(database->FindFileIdForPath(fs::path(root + relative))), bits);
    };
    show("/lib/Gamma", 1);
    show("/lib/Gamma/gamma-hidden.wav", 3);
    for (const auto& [name, type] : {std::pair{"Bright Strings", SFourCharCode("apck")},
                                     std::pair{"Dusty Tapes", SFourCharCode("upck")}}) {
      TPackData pack;
      pack.mName = TString(name);
      pack.mPackId = TString::FromUtf8("id." + std::to_string(type));
      pack.mVendor = TString("Maker");
      pack.mFileType = type;
      ASSERT_GE(database->AddOrUpdatePack(pack), 1u);
    }
    database->Close();
  }

  // "name:direct" per pack, sorted.
  static std::vector<std::string> Names(const std::vector<TPackData>& packs) {
    std::vector<std::string> names;
    for (const TPackData& pack : packs)
      names.push_back(pack.mName.ToUtf8String() + (pack.mDirectMatch ? ":1" : ":0"));
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Load(const std::string& term, THotSwapFilter filter) {
    return Names(TPackLabelDbComponent::LoadPacks(Db(), term, filter));
  }
  std::uint32_t AudioKinds() {
    const std::vector<std::string> rows =
        OwnRows("SELECT file_kind FROM files WHERE name = 'echo.wav'");
    return rows.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(rows.front()));
  }
};

using TNames = std::vector<std::string>;
const TNames kAllPacks = {"Alpha:1", "Beta:1", "Bright Strings:1", "Dusty Tapes:1"};

TEST_F(PackLabelTest, PacksByFilterAndTerm) {
  ASSERT_NE(AudioKinds(), 0u);
  struct Case {
    const char* term;
    THotSwapFilter filter;
    TNames packs;
  } cases[] = {
      // No filter: every pack; Gamma is hidden from search, Delta no pack kind.
      {"", {}, kAllPacks},
      {"gr", {}, kAllPacks},
      {"", {4, 1, 0}, kAllPacks},
      {"grand", {}, {"Alpha:0"}},
      // Found by itself and through alpha-lead.wav: once, as a direct match.
      {"alpha", {}, {"Alpha:1"}},
      {"brig*", {}, {"Bright Strings:1"}},
      {"dusty", {}, {"Dusty Tapes:1"}},
      {"gamma", {}, {}},
      // Instruments, the Drum Kivet included; with a term only matched content.
      {"", {0, 1, 0}, {"Alpha:0", "Beta:0"}},
      {"kit", {0, 1, 0}, {"Beta:0"}},
      {"gamma", {0, 1, 0}, {}},
      {"gr", {0, 1, 0}, {"Alpha:0", "Beta:0"}},
      // Audio effects by device type alone.
      {"", {0, 2, 0}, {"Beta:0"}},
      {"echo", {0, 2, 0}, {"Beta:0"}},
      {"grand", {0, 2, 0}, {}},
      // Chained into an instrument: the Drum Kivet's presets do not count.
      {"", {1, 1, 0}, {"Alpha:0"}},
      {"kit", {1, 1, 0}, {}},
      {"grand", {1, 1, 0}, {"Alpha:0"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Load(c.term, c.filter), c.packs)
        << "'" << c.term << "' " << c.filter.mTargetKind << "/" << c.filter.mDeviceType;
}

TEST_F(PackLabelTest, FileKindFiltersListOnlyPlaceFoldersWithSuchContent) {
  const std::uint32_t audio = AudioKinds();
  struct Case {
    const char* term;
    std::uint32_t targetKind;
    std::uint32_t mask;
    TNames packs;
  } cases[] = {
      {"", 2, 0, {}},
      {"", 3, 0, {}},
      {"", 2, audio, {"Alpha:0", "Beta:0"}},
      {"", 3, kAllFileKinds, {"Alpha:0", "Beta:0"}},
      {"echo", 2, audio, {"Beta:0"}},
      {"echo", 2, 0, {}},
      {"alpha", 3, kAllFileKinds, {"Alpha:0"}},
      {"bright", 2, kAllFileKinds, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Load(c.term, {c.targetKind, 0, c.mask}), c.packs)
        << "'" << c.term << "' " << c.targetKind << " " << c.mask;
  // The kind mask also admits non-instrument content when chaining in.
  EXPECT_EQ(Load("", {1, 1, audio}), (TNames{"Alpha:0", "Beta:0"}));
  EXPECT_EQ(Load("", {0, 1, audio}), (TNames{"Alpha:0", "Beta:0"}));
}

// Outside text must never become query syntax nor an SQL error.
TEST_F(PackLabelTest, SearchTermsAreWordsNotQuerySyntax) {
  struct Case {
    const char* term;
    TNames packs;
  } cases[] = {
      {"(foo", {}},
      {"(bright", {"Bright Strings:1"}},
      {"\"bright", {"Bright Strings:1"}},
      {"bright\" strings", {"Bright Strings:1"}},
      {"bright OR nothing", {}},
      {"bright NEAR strings", {}},
      {"x NEAR y", {}},
      {"a OR b", {}},
      {"bright AND", {}},
      {"-bright", {"Bright Strings:1"}},
      {"bright NOT strings", {}},
      {"sys:bright", {}},
      {"\"\"\"\"\"\"\"\"\"\"", {}},
      {"*********", {}},
      {"bright ()", {"Bright Strings:1"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SIsSearchTermUsable(c.term)) << c.term;
    EXPECT_EQ(Load(c.term, {}), c.packs) << c.term;
    EXPECT_NO_THROW(Load(c.term, {0, 1, 0})) << c.term;
    EXPECT_NO_THROW(Load(c.term, {2, 0, kAllFileKinds})) << c.term;
  }
}

TEST_F(PackLabelTest, PacksCarryTheirMetadataOnceEach) {
  const std::vector<TPackData> packs = TPackLabelDbComponent::LoadPacks(Db(), "", {});
  ASSERT_EQ(packs.size(), kAllPacks.size());
  for (const TPackData& pack : packs) {
    const std::string name = pack.mName.ToUtf8String();
    if (name == "Bright Strings" || name == "Dusty Tapes") {
      EXPECT_EQ(pack.mVendor.ToUtf8String(), "Maker") << name;
      EXPECT_FALSE(pack.mPackId.ToUtf8String().empty()) << name;
    } else {
      EXPECT_EQ(pack.mVendor.GetLength(), 0) << name;
      // Beta has no metadata at all: its pack fields stay empty.
      EXPECT_EQ(pack.mPackId.ToUtf8String(), name == "Alpha" ? "pack.Alpha" : "") << name;
    }
  }
}

TEST_F(PackLabelTest, LoadAllListsByNameForSynchronizing) {
  const auto names = [](const TPackLabelDbComponent::TPacksByName& map) {
    std::vector<std::string> result;
    for (const auto& [name, pack] : map) {
      EXPECT_EQ(pack.mName, name);
      result.push_back(name.ToUtf8String());
    }
    std::sort(result.begin(), result.end());
    return result;
  };
  EXPECT_EQ(names(TPackLabelDbComponent::SQueryToFileDataMap(KLoadAllAvailablePacksQuery, Db())),
            (TNames{"Bright Strings"}));
  EXPECT_EQ(names(TPackLabelDbComponent::SQueryToFileDataMap(KLoadAllUnavailablePacksQuery, Db())),
            (TNames{"Dusty Tapes"}));
  // An unavailable pack of an available pack's name: two records of one
  // name in the list of all packs, and the first one read stays.
  TPackData twin;
  twin.mName = TString("Bright Strings");
  twin.mPackId = TString("id.twin");
  twin.mFileType = SFourCharCode("upck");
  ASSERT_GE(Db().AddOrUpdatePack(twin), 1u);
  const std::vector<TPackData> listed =
      SQueryToPackDataVector(Db().GetStatementRegistry().Find(KLoadAllPacksQuery));
  const auto first = std::find_if(listed.begin(), listed.end(), [](const TPackData& pack) {
    return pack.mName == TString("Bright Strings");
  });
  ASSERT_NE(first, listed.end());
  ASSERT_EQ(std::count_if(first, listed.end(),
                          [&](const TPackData& pack) { return pack.mName == first->mName; }),
            2);
  const auto map = TPackLabelDbComponent::SQueryToFileDataMap(KLoadAllPacksQuery, Db());
  EXPECT_EQ(names(map), (TNames{"Alpha", "Beta", "Bright Strings", "Dusty Tapes"}));
  EXPECT_EQ(map.at(first->mName).mFileId, first->mFileId);
  EXPECT_EQ(map.at(first->mName).mPackId, first->mPackId);
}

TEST_F(PackLabelTest, EveryStatementIsRegisteredWhileOpen) {
  for (const char* sql :
       {KLoadAllAvailablePacksQuery, KLoadAllPacksQuery, KLoadAllPacksQuery_FilterByFileTypeQuery,
        KLoadAllPacks_ChainInInstrumentHotswapQuery,
        KLoadAllPacks_ChainInInstrumentSearchHotswapQuery, KLoadAllPacks_HotswapQuery,
        KLoadAllPacks_InstrumentHotswapQuery, KLoadAllPacks_InstrumentSearchHotswapQuery,
        KLoadAllPacks_SearchAndFilterByFileTypeQuery, KLoadAllPacks_SearchHotswapQuery,
        KLoadAllPacks_SearchQuery, KLoadAllUnavailablePacksQuery}) {
    ExpectLabelStatement(sql);
  }
}

TEST_F(PackLabelTest, TheBrowserSlotAnswersEmptyWithoutADatabase) {
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  EXPECT_TRUE(fileSystem->LoadPacks("", {}).empty());
  CloseDatabase();
  fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  EXPECT_EQ(Names(fileSystem->LoadPacks("", {})), kAllPacks);
  EXPECT_EQ(Names(fileSystem->LoadPacks("kit", {0, 1, 0})), (TNames{"Beta:0"}));
}

} // namespace
