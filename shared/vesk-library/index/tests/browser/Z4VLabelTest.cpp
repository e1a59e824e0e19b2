// The patching-product label and the device files by subtype: the category
// names by filter and term, patches and bare devices, presets of a device
// file, patch references, and the browser's slots, on a library built once
// per suite through the database's writers.

#include "filedb/FileDatabaseFixture.h"

#include "quorvan/database/Transaction.h"
#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TZ4VCommonDbComponent.h"
#include "quorvan/vesk_library/components/TZ4VLabelDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;
using TNames = std::vector<std::string>;

// The three category names are stored as each device file's DvNm value and are also the strings
// FindTagFolders answers with; the all list in the tag-folder test expects them in this order.
const std::string kInstrument = "Zol Instrument";
const std::string kAudioEffect = "Zol Audio Effect";
const std::string kMidiEffect = "Zol MIDI Effect";

// The library (below the suite's tree); places Lib (kind 0, core), Lib/Nested
// (kind 4), Other (kind 1), User (kind 2, a user folder):
//   Lib/Zol/patch lead.qzxd            Zol Instrument
//   Lib/Nested/patch chorus.qzxd       Zol Audio Effect, below two places
//   Lib/Zol/patch arp.qzxd             Zol MIDI Effect, subtype zlMG
//   User/gen.qzxd                      Zol MIDI Effect, subtype zlMG, product 7
//   Lib/Presets/shimmer.adv            refers to chorus, named "Chorus Patch"
//   Lib/Ghost/ghost.adv                refers to lead, not visible
//   Lib/Devices/rack.adv               the built-in Zol instrument's folder
//   Other/Devices/rack two.adv         the same, outside the core places
class Z4VLabelTest : public filedbtest::LibraryFixture<Z4VLabelTest> {
protected:
  // Runs once for the suite. Every file is added inside one transaction. After SCommitTransaction,
  // the place ids are looked up with FindFileIdForPath on the folders, so the places and the
  // visibility flags can only be set once the folder rows exist.
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("z4v-label", "/db/files.db");
    for (const char* folder : {"/Lib/Nested", "/Other", "/User"})
      std::filesystem::create_directories(Root() + folder);
    quorvan::database::Transaction transaction;
    database->BeginTransaction(transaction, true);
    // Writes the file on disk, then indexes it with the given metadata. The id is checked to be at
    // least 1 and widened to int64, which is the type the presets store it in as their ZlFI
    // reference.
    const auto add = [&](const char* relative, const Metadata& metadata) {
      MakeOnDisk(relative, false);
      const std::uint32_t id = database->AddOrUpdateFileForPath(Path(relative), metadata);
      EXPECT_GE(id, 1u) << relative;
      return static_cast<std::int64_t>(id);
    };
    // Device file metadata of type qzp- with its category under DvNm. ZlTy is written only for a
    // non-null patch type, and ZlPI only for a nonzero product, so a product of 0 leaves the key
    // out entirely.
    const auto device = [](const std::string& category, const char* patchType,
                           std::int64_t product) {
      Metadata metadata;
      metadata.mVersion = 1;
      metadata.mFileType = SFourCharCode("qzp-");
      metadata.setValue<std::string>(SFourCharCode("DvNm"), category);
      if (patchType)
        metadata.setValue<std::string>(SFourCharCode("ZlTy"), patchType);
      if (product)
        metadata.setValue<std::int64_t>(SFourCharCode("ZlPI"), product);
      return metadata;
    };
    // Preset metadata of type qdv-. ZlFI holds the referred device file's id, ZlNm the patch name
    // and FoDv the device folder. Each key is left out when its argument is 0, null or empty.
    const auto preset = [](std::int64_t patchFile, const char* patchName,
                           const std::string& deviceFolder) {
      Metadata metadata;
      metadata.mVersion = 1;
      metadata.mFileType = SFourCharCode("qdv-");
      if (patchFile)
        metadata.setValue<std::int64_t>(SFourCharCode("ZlFI"), patchFile);
      if (patchName)
        metadata.setValue<std::string>(SFourCharCode("ZlNm"), patchName);
      if (!deviceFolder.empty())
        metadata.setValue<std::string>(SFourCharCode("FoDv"), deviceFolder);
      return metadata;
    };
    const std::int64_t lead = add("/Lib/Zol/patch lead.qzxd", device(kInstrument, nullptr, 0));
    const std::int64_t chorus =
        add("/Lib/Nested/patch chorus.qzxd", device(kAudioEffect, nullptr, 0));
    // Both files carrying this patch type end up with subtype zlMG, as the first test checks. Only
    // arp lies below a core place; gen lies in the user folder and also carries product 7.
    add("/Lib/Zol/patch arp.qzxd", device(kMidiEffect, "Zol Note Generator", 0));
    add("/User/gen.qzxd", device(kMidiEffect, "Zol Note Generator", 7));
    add("/Lib/Presets/shimmer.adv", preset(chorus, "Chorus Patch", ""));
    add("/Lib/Ghost/ghost.adv", preset(lead, "Ghost Patch", ""));
    // The built-in id of the instrument category is written as FoDv on two presets. Only rack.adv,
    // below the kind 0 place, is expected as a bare device; rack two.adv under Other is not.
    const std::string builtin = SBuiltinZolDeviceId(TString::FromUtf8(kInstrument)).ToUtf8String();
    add("/Lib/Devices/rack.adv", preset(0, nullptr, builtin));
    add("/Other/Devices/rack two.adv", preset(0, nullptr, builtin));
    SCommitTransaction(transaction);
    // A place is the folder's id, its kind and its relative path as its name.
    const auto place = [&](const char* relative, std::uint32_t kind) {
      return TLibraryFolder{database->FindFileIdForPath(Path(relative)), kind,
                            TString::FromUtf8(relative)};
    };
    database->SetLibraryFolders(
        {place("/Lib", 0), place("/Lib/Nested", 4), place("/Other", 1), place("/User", 2)});
    // The flag is set on the folder /Lib/Ghost. The first test shows ghost.adv's own flags & 1
    // stays 0, yet ghost.adv counts nowhere in the searches.
    database->SetVisibilityFlags(
        static_cast<std::int32_t>(database->FindFileIdForPath(Path("/Lib/Ghost"))), 2);
    database->Close();
  }

  std::uint32_t Id(const std::string& relative) { return Db().FindFileIdForPath(Path(relative)); }

  static TNames Strings(const std::vector<TString>& texts) {
    TNames names;
    for (const TString& text : texts)
      names.push_back(text.ToUtf8String());
    return names;
  }
  // Row names, sorted.
  static TNames Names(const std::vector<TFileData>& rows) { return filedbtest::SortedNames(rows); }
  // Sorted row names of GetPatchesOrDevices for one category. With bare true it lists bare devices
  // rather than patches.
  TNames Patches(const std::string& category, const std::string& term, bool bare) {
    return Names(Db().GetZ4VLabel().GetPatchesOrDevices(TString::FromUtf8(category), term, bare));
  }
};

// Checks the stored rows the other tests rely on. Each zlMG file yields "1|1": file_kind has bit
// 0x010 and subtype equals the zlMG code.
TEST_F(Z4VLabelTest, FixtureRowsAreAsTheQueriesExpect) {
  EXPECT_EQ(
      Rows("SELECT file_kind & 0x010 <> 0, subtype = " + std::to_string(SFourCharCode("zlMG")) +
           " FROM files WHERE name IN ('patch arp.qzxd', 'gen.qzxd')"),
      (TNames{"1|1", "1|1"}));
  EXPECT_EQ(Rows("SELECT flags & 1 FROM files WHERE name = 'ghost.adv'"), (TNames{"0"}));
}

TEST_F(Z4VLabelTest, TagFoldersByFilterAndTerm) {
  const TNames all = {kInstrument, kAudioEffect, kMidiEffect};
  // Per the cases below, a term shorter than three letters acts like no term. With a first filter
  // value of 0 or 1, the second picks a single category: 1 instrument, 2 audio effect, 4 MIDI
  // effect, 8 none. A first value of 2 finds nothing, and 3 answers as if unfiltered. Chorus is
  // found through shimmer.adv; lead is not found through the hidden ghost.adv.
  struct Case {
    const char* term;
    THotSwapFilter filter;
    TNames names;
  } cases[] = {
      // Without a usable term all three, without a query.
      {"", {}, all},
      {"pa", {}, all},
      {"", {3, 2, 0}, all},
      // With one, the categories with content, audio effects second.
      {"patch", {}, all},
      {"lead", {}, {kInstrument}},
      {"arp", {}, {kMidiEffect}},
      // Through a visible preset that refers to the device file.
      {"shimmer", {}, {kAudioEffect}},
      {"ghost", {}, {}},
      {"nothing", {}, {}},
      // Files outside a library place count nowhere.
      {"gen", {}, {}},
      {"shimmer", {3, 1, 0}, {kAudioEffect}},
      // A filter asks for the category of its device type alone.
      {"", {0, 4, 0}, {kMidiEffect}},
      {"", {1, 1, 0}, {kInstrument}},
      {"", {0, 2, 0}, {kAudioEffect}},
      {"", {0, 8, 0}, {}},
      {"", {2, 1, 0}, {}},
      {"", {0, 1, 0}, {kInstrument}},
      {"shimmer", {0, 2, 0}, {kAudioEffect}},
      {"shimmer", {0, 1, 0}, {}},
      {"patch", {0, 4, 0}, {kMidiEffect}},
      {"ghost", {0, 1, 0}, {}},
  };
  // The failure message shows the term and both filter values, since several cases share a term.
  for (const Case& c : cases)
    EXPECT_EQ(Strings(Db().GetZ4VLabel().FindTagFolders(c.term, c.filter)), c.names)
        << "'" << c.term << "' " << c.filter.mTargetKind << "/" << c.filter.mDeviceType;
}

TEST_F(Z4VLabelTest, PatchesAndBareDevicesByCategoryAndTerm) {
  const std::string chorus = "patch chorus.qzxd";
  // Chorus lies below both /Lib and /Lib/Nested. It is listed once without a term or with "pa",
  // but twice with "patch" or "shimmer", once per place. "shimmer" reaches it only through the
  // preset that refers to it. An unknown category such as "Zol Other" gives nothing, for patches
  // and bare devices alike.
  struct Case {
    std::string category;
    const char* term;
    bool bare;
    TNames names;
  } cases[] = {
      {kInstrument, "", false, {"patch lead.qzxd"}},
      {kMidiEffect, "", false, {"patch arp.qzxd"}},
      // Below two library places: once plainly, once per place by search.
      {kAudioEffect, "", false, {chorus}},
      {kAudioEffect, "pa", false, {chorus}},
      {kAudioEffect, "patch", false, {chorus, chorus}},
      {kAudioEffect, "shimmer", false, {chorus, chorus}},
      {kAudioEffect, "lead", false, {}},
      {kInstrument, "ghost", false, {}},
      {"Zol Other", "", false, {}},
      // Bare devices: the built-in device's folders below a core place.
      {kInstrument, "", true, {"rack.adv"}},
      {kInstrument, "rack", true, {"rack.adv"}},
      {kInstrument, "nothing", true, {}},
      {kAudioEffect, "", true, {}},
      {"Zol Other", "", true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Patches(c.category, c.term, c.bare), c.names)
        << c.category << " '" << c.term << "' " << c.bare;
}

// GetDevicePresets lists visible presets whose ZlFI is the given device file. The term matches the
// preset's own name, so "chorus" finds nothing even though the device file is named so. Lead's
// only preset, ghost.adv, lies in the hidden folder, and id 0 matches no file.
TEST_F(Z4VLabelTest, PresetsOfADeviceFileAndPatchReferences) {
  const std::uint32_t chorus = Id("/Lib/Nested/patch chorus.qzxd");
  const std::uint32_t lead = Id("/Lib/Zol/patch lead.qzxd");
  TZ4VLabelDbComponent& label = Db().GetZ4VLabel();
  struct Case {
    std::uint32_t fileId;
    const char* term;
    TNames names;
  } cases[] = {
      {chorus, "", {"shimmer.adv"}},
      {chorus, "sh", {"shimmer.adv"}},
      {chorus, "shimmer", {"shimmer.adv"}},
      {chorus, "chorus", {}},
      {lead, "", {}},
      {0, "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(label.GetDevicePresets(c.fileId, c.term)), c.names)
        << c.fileId << " '" << c.term << "'";

  // Reads a preset's ZlNm and ZlFI back as the patch name and the referred file id.
  const TPatchRef ref =
      label.GetPatchRef(static_cast<std::int32_t>(Id("/Lib/Presets/shimmer.adv")));
  EXPECT_EQ(ref.mName.ToUtf8String(), "Chorus Patch");
  EXPECT_EQ(ref.mFileId, chorus);
  // Lead is a device file, not a preset, and 0 and -3 are no file at all. Each yields an empty
  // name and file id 0.
  for (const std::int32_t fileId : {static_cast<std::int32_t>(lead), 0, -3}) {
    const TPatchRef none = label.GetPatchRef(fileId);
    EXPECT_EQ(none.mName.GetLength(), 0) << fileId;
    EXPECT_EQ(none.mFileId, 0u) << fileId;
  }
}

// Unlike the tag folders, the subtype query also counts gen.qzxd in the user folder. A product id
// narrows the result: 7 finds gen only, 8 finds nothing. Subtype 0 gives the device files that
// have no subtype.
TEST_F(Z4VLabelTest, SubtypeFileIdsIncludeUserFolders) {
  const std::int32_t arp = static_cast<std::int32_t>(Id("/Lib/Zol/patch arp.qzxd"));
  const std::int32_t gen = static_cast<std::int32_t>(Id("/User/gen.qzxd"));
  const std::uint32_t generator = SFourCharCode("zlMG");
  std::int32_t lead = static_cast<std::int32_t>(Id("/Lib/Zol/patch lead.qzxd"));
  std::int32_t chorus = static_cast<std::int32_t>(Id("/Lib/Nested/patch chorus.qzxd"));
  // The ids are sorted at the check, so the expected pair is put in ascending order too.
  if (lead > chorus)
    std::swap(lead, chorus);
  struct Case {
    std::uint32_t subtype;
    std::optional<std::uint32_t> productId;
    std::vector<std::int32_t> ids;
  } cases[] = {
      {generator, std::nullopt, {arp, gen}},
      {generator, 7u, {gen}},
      {generator, 8u, {}},
      {SFourCharCode("zlMT"), std::nullopt, {}},
      // The other device files, of no subtype.
      {0, std::nullopt, {lead, chorus}},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> ids = Db().GetZ4VCommon().GetSubtypeFileIds(c.subtype, c.productId);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.subtype << " " << c.productId.value_or(0);
  }
}

// Each of the thirteen statement constants goes through the fixture's ExpectLabelStatement. The
// list is alphabetical, not in any order the label uses.
TEST_F(Z4VLabelTest, EveryStatementIsRegisteredWithoutOrder) {
  for (const char* sql :
       {KCountZ4VTagFolder_FileSearch_Query, KCountZ4VTagFolder_ForDevice_Query,
        KCountZ4VTagFolders_FileSearch_Query, KGetPatchNameByFileIdQuery, KGetPatchRefByFileIdQuery,
        KZ4VBareDevicesQuery, KZ4VBareDevices_FileSearch_Query, KZ4VPatchesQuery,
        KZ4VPatches_FileSearch_Query, KZ4vQzxdPresetWithSearchQuery, KZ4vQzxdPresetsQuery,
        KZ4VSubtypeQuery, KZ4VSubtypeWithProductIdQuery}) {
    ExpectLabelStatement(sql);
  }
}

// None of these terms may throw. "lead OR arp" matches nothing although lead and arp each match
// alone, so OR is searched as a word rather than an operator. A leading quote still finds the
// instrument, as "lead" does.
TEST_F(Z4VLabelTest, TermsThatLookLikeQuerySyntaxAreWords) {
  TZ4VLabelDbComponent& label = Db().GetZ4VLabel();
  for (const char* term : {"lead OR arp", "\"lead", "sys:lead", "NEAR(lead arp)", "lead -arp"})
    EXPECT_NO_THROW(label.FindTagFolders(term, {})) << term;
  EXPECT_TRUE(label.FindTagFolders("lead OR arp", {}).empty());
  EXPECT_EQ(Strings(label.FindTagFolders("\"lead", {})), TNames{kInstrument});
}

// A browser that has not opened a database answers each slot with an empty result or file id 0.
// The fixture's own handle is closed first; then the browser opens the same file and gives the
// answers the label gives.
TEST_F(Z4VLabelTest, BrowserSlotsAnswerEmptyWithoutADatabase) {
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  NFileSystemLibrary::ILibrary& library = *fileSystem;
  const std::uint32_t chorus = Id("/Lib/Nested/patch chorus.qzxd");
  const std::uint32_t shimmer = Id("/Lib/Presets/shimmer.adv");
  const auto expectEmpty = [&] {
    EXPECT_TRUE(library.FindZ4VTagFolders("", {}).empty());
    EXPECT_TRUE(library.GetZ4VDevicePresets(chorus, "").empty());
    EXPECT_TRUE(
        library.GetZ4VPatchesOrDevices(TString::FromUtf8(kAudioEffect), "", "", false).empty());
    EXPECT_EQ(library.GetPatchRef(shimmer).mFileId, 0u);
    EXPECT_TRUE(library.GetZ4VSubtypeFileIds(SFourCharCode("zlMG"), std::nullopt).empty());
  };
  expectEmpty();
  CloseDatabase();
  fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  EXPECT_EQ(Strings(library.FindZ4VTagFolders("shimmer", {})), TNames{kAudioEffect});
  EXPECT_EQ(Names(library.GetZ4VDevicePresets(chorus, "shimmer")), TNames{"shimmer.adv"});
  // The third string differs from the label call, yet the bare-device result is still rack.adv.
  EXPECT_EQ(
      Names(library.GetZ4VPatchesOrDevices(TString::FromUtf8(kInstrument), "", "ignored", true)),
      TNames{"rack.adv"});
  const TPatchRef ref = library.GetPatchRef(shimmer);
  EXPECT_EQ(ref.mName.ToUtf8String(), "Chorus Patch");
  EXPECT_EQ(ref.mFileId, chorus);
  EXPECT_EQ(library.GetPatchRef(0).mFileId, 0u);
  // Product 7 narrows the zlMG files to the single one in the user folder.
  EXPECT_EQ(library.GetZ4VSubtypeFileIds(SFourCharCode("zlMG"), 7u).size(), 1u);
}

} // namespace
