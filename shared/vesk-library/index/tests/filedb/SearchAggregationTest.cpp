/*
 * Tests how the library derives search and device data from a file's metadata, and how it stores
 * that data. Plain tests call the pure helpers directly: SFileRowDeviceData for device columns,
 * subtype and flag mask, and SBuildSearchSysText and SBuildSearchTagsText for the two search
 * texts. The fixture then writes rows through the database's own writers and reads them back with
 * SQL. Those reads cover the files, search_aggregation, file_devices and devices tables. Expected
 * strings join a row's columns with '|'.
 */
#include "FileDatabaseFixture.h"

#include "quorvan/database/Transaction.h"
#include "quorvan/estd/Variant.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/SearchAggregation.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using quorvan::vesk_library::Metadata;

// Device ids the derivation treats specially. kDrumContainer sets subtype drdp when it matches
// DvId exactly or matches any DvCI value. In every case below, ids beginning with device:quorvan:
// give device arch 1 and device:vst3: ids give 16.
constexpr char kInstrumentContainer[] = "device:quorvan:instr:InstrumentKivetDevice";
constexpr char kDrumContainer[] = "device:quorvan:instr:RariRovezIzurid";

// Packs the first four characters big-endian into one code, so Key("ABCD") is 0x41424344. Each
// char goes through unsigned char so bytes above 0x7F don't sign-extend. The argument must have at
// least four readable chars.
std::uint32_t Key(const char* code) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

using TTexts = std::initializer_list<std::pair<const char*, std::string>>;
using TIntegers = std::initializer_list<std::pair<const char*, std::int64_t>>;

// Texts and integers added key by key; a key named twice collects both.
Metadata Md(TTexts texts, TIntegers integers = {}) {
  Metadata metadata;
  for (const auto& [key, value] : texts)
    metadata.addValue<std::string>(Key(key), value);
  for (const auto& [key, value] : integers)
    metadata.addValue<std::int64_t>(Key(key), value);
  return metadata;
}

// Converts to UTF-8 so results compare with plain literals and print readably on failure.
std::string Utf8(const TString& text) {
  return text.ToUtf8String();
}

// Device type comes only from an exact, case-sensitive DvTy text: "instrument" and "Instrument "
// both give 0. A subtype from ZlTy wins over one from clty, clty wins over DoBc, and DoBc wins
// over the device-derived one.
TEST(FileRowDeviceDataTest, DerivesDeviceColumnsSubtypeAndMask) {
  // Zero means no subtype.
  const std::uint32_t none = 0;
  const struct {
    const char* what;
    std::optional<Metadata> metadata;
    std::uint32_t deviceType;
    std::uint32_t deviceArch;
    const char* deviceId;
    // Set only for hidden files; 0xFFFFFFFE clears bit 0 of the row's flags.
    std::optional<std::uint32_t> mask;
    std::uint32_t subtype;
  } cases[] = {
      {"no metadata", std::nullopt, 0, 0, "", std::nullopt, none},
      {"empty metadata", Md({}), 0, 0, "", std::nullopt, none},
      {"instrument", Md({{"DvTy", "Instrument"}}), 1, 0, "", std::nullopt, none},
      {"midi effect", Md({{"DvTy", "Midi Effect"}}), 4, 0, "", std::nullopt, none},
      {"audio effect", Md({{"DvTy", "Audio Effect"}}), 2, 0, "", std::nullopt, none},
      {"case differs", Md({{"DvTy", "instrument"}}), 0, 0, "", std::nullopt, none},
      {"other type", Md({{"DvTy", "Instrument "}}), 0, 0, "", std::nullopt, none},
      {"plug-in id", Md({{"DvId", "device:vst3:instr:Synth"}}), 0, 16, "device:vst3:instr:Synth",
       std::nullopt, none},
      {"empty device id", Md({{"DvId", ""}, {"DvCI", kDrumContainer}}), 0, 0, "", std::nullopt,
       none},
      {"drum container", Md({{"DvId", kDrumContainer}}), 0, 1, kDrumContainer, std::nullopt,
       Key("drdp")},
      {"instrument container with drums",
       Md({{"DvId", kInstrumentContainer},
           {"DvCI", "device:vst:instr:x"},
           {"DvCI", kDrumContainer}}),
       0, 1, kInstrumentContainer, std::nullopt, Key("drdp")},
      {"instrument container without drums",
       Md({{"DvId", kInstrumentContainer}, {"DvCI", "device:vst:instr:x"}}), 0, 1,
       kInstrumentContainer, std::nullopt, none},
      {"longer than the drum container", Md({{"DvId", kDrumContainer + std::string("x")}}), 0, 1,
       "device:quorvan:instr:RariRovezIzuridx", std::nullopt, none},
      {"patch instrument", Md({{"DvId", "device:quorvan:instr:ZlDeviceInstrument"}}), 0, 1,
       "device:quorvan:instr:ZlDeviceInstrument", std::nullopt, Key("zlSD")},
      {"patch midi effect", Md({{"DvId", "device:quorvan:midifx:ZlDeviceMidiEffect"}}), 0, 1,
       "device:quorvan:midifx:ZlDeviceMidiEffect", std::nullopt, Key("zlSD")},
      {"patch audio effect", Md({{"DvId", "device:quorvan:audiofx:ZlDeviceAudioEffect"}}), 0, 1,
       "device:quorvan:audiofx:ZlDeviceAudioEffect", std::nullopt, Key("zlSD")},
      {"hidden", Md({}, {{"FoHC", 1}}), 0, 0, "", 0xFFFFFFFEu, none},
      {"hidden by its smallest value", Md({}, {{"FoHC", 0}, {"FoHC", 7}}), 0, 0, "", std::nullopt,
       none},
      {"not hidden", Md({}, {{"FoHC", 0}}), 0, 0, "", std::nullopt, none},
      {"backup", Md({}, {{"DoBc", 1}}), 0, 0, "", std::nullopt, Key("qvsB")},
      {"backup over device", Md({{"DvId", kDrumContainer}}, {{"DoBc", 1}}), 0, 1, kDrumContainer,
       std::nullopt, Key("qvsB")},
      {"audio clip over backup", Md({}, {{"DoBc", 1}, {"clty", 2}}), 0, 0, "", std::nullopt,
       Key("qvcA")},
      {"midi clip", Md({}, {{"clty", 4}}), 0, 0, "", std::nullopt, Key("qvcM")},
      {"other clip type", Md({}, {{"clty", 3}}), 0, 0, "", std::nullopt, none},
      {"other clip type keeps backup", Md({}, {{"DoBc", 1}, {"clty", 3}}), 0, 0, "", std::nullopt,
       Key("qvsB")},
      {"note transformation over clip", Md({{"ZlTy", "Zol Note Transformation"}}, {{"clty", 4}}), 0,
       0, "", std::nullopt, Key("zlMT")},
      {"note generator", Md({{"ZlTy", "Zol Note Generator"}}), 0, 0, "", std::nullopt, Key("zlMG")},
      {"other patch type", Md({{"ZlTy", "Zol Note"}}), 0, 0, "", std::nullopt, none},
  };
  for (const auto& c : cases) {
    // Missing and empty metadata both give all-zero columns, an empty id, no mask and no subtype.
    const TFileRowDeviceData data = SFileRowDeviceData(c.metadata);
    EXPECT_EQ(data.mDeviceType, c.deviceType) << c.what;
    EXPECT_EQ(data.mDeviceArch, c.deviceArch) << c.what;
    EXPECT_EQ(Utf8(data.mDeviceId), c.deviceId) << c.what;
    // With FoHC values 0 and 7 there is no mask, so the smallest value, 0, decides.
    EXPECT_EQ(data.mFlagsMask, c.mask) << c.what;
    // clty 2 and 4 map to clip subtypes; clty 3 maps to none, so a DoBc backup subtype survives
    // it.
    EXPECT_EQ(data.mSubtype, c.subtype) << c.what;
  }
}

// The sys text is the name, the optional short name, then the device keys' values. The tags text
// is each value of a second key set, each prefixed with a space. Both follow numeric key order.
TEST(SearchTextTest, TakesTheKeysValuesInKeyOrder) {
  // In Key() order uppercase sorts before lowercase. So sys gets DvAN, DvCN, DvTy, DvVP and tags
  // get Anno, PaSr, PaVn, auth, genr, titl, vend, year. DvId, Keyw and PaDS appear in neither
  // text. The 64-bit year value is printed in full.
  const Metadata full = Md({{"DvVP", "Synths::Pads"},
                            {"DvTy", "Instrument"},
                            {"DvCN", "Pad"},
                            {"DvAN", "Warm"},
                            {"DvAN", "Analog"},
                            {"titl", "Dawn"},
                            {"auth", "Ann"},
                            {"Anno", "Soft pad"},
                            {"PaSr", "Core"},
                            {"genr", "Ambient"},
                            {"PaVn", "Quorvan"},
                            {"DvId", "device:vst3:instr:Synth"},
                            {"Keyw", "Pads"},
                            {"vend", "Ü-Werk"}},
                           {{"year", 5000000000}, {"PaDS", 12}});
  const struct {
    const char* what;
    TString name;
    const char* shortName;
    std::optional<Metadata> metadata;
    const char* sys;
    const char* tags;
  } cases[] = {
      {"no metadata", TString("kick.wav"), "Wave", std::nullopt, "kick.wav Wave", ""},
      {"no short name", TString("kick"), nullptr, std::nullopt, "kick", ""},
      {"empty short name", TString("kick"), "", std::nullopt, "kick", ""},
      {"empty metadata", TString("kick"), "Wave", Md({}), "kick Wave", ""},
      {"other keys only", TString("kick"), nullptr, Md({{"DvId", "x"}, {"Keyw", "k"}}), "kick", ""},
      {"all keys", TString::FromUtf8("Pad ä"), "Preset", full,
       "Pad ä Preset Analog Warm Pad Instrument Synths::Pads",
       " Soft pad Core Quorvan Ann Ambient Dawn Ü-Werk 5000000000"},
      {"negative integer", TString("x"), nullptr, Md({}, {{"DvTy", -3}}), "x -3", ""},
  };
  for (const auto& c : cases) {
    // Pieces are joined by single spaces; a null or empty short name is left out rather than
    // leaving a double space.
    EXPECT_EQ(Utf8(SBuildSearchSysText(c.name, c.shortName, c.metadata)), c.sys) << c.what;
    // Every tags value carries its own leading space, so metadata without tag keys gives an empty
    // string, not a blank.
    EXPECT_EQ(Utf8(SBuildSearchTagsText(c.metadata)), c.tags) << c.what;
  }

  TString text("start");
  // The output "start Pads 12" puts Keyw before PaDS, so values follow key order, not argument
  // order. Each value is appended after a space.
  SAppendMetadataValuesForKeys(text, full, {Key("PaDS"), Key("Keyw")});
  EXPECT_EQ(Utf8(text), "start Pads 12");

  Metadata valueless = Md({{"DvTy", "Instrument"}});
  // Leaves DvTy present but valueless. The sys builder reads its value and throws; the tags
  // builder never reads that key.
  valueless.mValues[Key("DvTy")].reset();
  EXPECT_THROW(SBuildSearchSysText(TString("x"), nullptr, valueless),
               quorvan::estd::bad_variant_access);
  EXPECT_EQ(Utf8(SBuildSearchTagsText(valueless)), "");
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

// Runs longer than the bound are cut, on a code point's start; shorter ones,
// and what lies between runs, stay byte for byte.
TEST(SearchTextTest, CutsRunsLongerThanTheBound) {
  // A run exactly as long as the bound; such runs must come through whole.
  const std::string longest(kMaxSearchWordBytes, 'x');
  // Each piece here is a multibyte sequence repeated into a run longer than the bound. The
  // expected cuts, 255 and 254 bytes, are whole multiples of the three- and two-byte piece sizes,
  // so no sequence is split.
  const std::string ideographs = Repeated("\xE4\xB8\xAD", 100);
  const std::string accented = Repeated("\xC3\xA9", 200);
  const struct {
    const char* what;
    std::string value;
    std::string tags;
  } cases[] = {
      {"as long as the bound", longest + " " + longest, " " + longest + " " + longest},
      {"one byte longer", longest + "y-z", " " + longest + "-z"},
      {"ideographs", "(" + ideographs + ")", " (" + ideographs.substr(0, 255) + ")"},
      {"two-byte letters", accented, " " + accented.substr(0, 254)},
  };
  // In "one byte longer" the run is the bound plus "y". Only "y" is dropped and "-z" stays,
  // showing '-' ends a run as '(' and ')' do.
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(SBuildSearchTagsText(Md({{"desc", c.value}}))), c.tags) << c.what;
    // The same value passed as the file name gives the same cut text, less the leading space the
    // tags text adds.
    EXPECT_EQ(Utf8(SBuildSearchSysText(TString::FromUtf8(c.value), nullptr, std::nullopt)),
              c.tags.substr(1))
        << c.what;
  }
}

// Rows are written through the database's own writers on a fresh copy of
// an empty library per case.
class SearchAggregationTest : public filedbtest::FileDatabaseFixture {
protected:
  // The fixture's setup comes first, so Open works on the fixture's database file.
  void SetUp() override {
    FileDatabaseFixture::SetUp();
    Open();
  }

  // Fixed root, folder, date and size, so only the name and type vary between rows. The default
  // type wav- shows up as the short name "Wave" in the sys text.
  static TFileRecord FileRecord(const char* name, std::uint32_t type = Key("wav-")) {
    TFileRecord record;
    record.mRootName = TString("/");
    record.mFolders = {TString("lib")};
    record.mFileName = TString::FromUtf8(name);
    record.mFileType = type;
    record.mModDate = 1000;
    record.mSize = 10;
    return record;
  }

  std::uint32_t AddFile(const char* name, const std::optional<Metadata>& metadata,
                        std::uint32_t type = Key("wav-")) {
    // Returns the row's id; adding the same name again returns the same id, as the rewrite test
    // expects.
    return Db().AddOrUpdateFileByName(FileRecord(name, type), metadata);
  }

  // subtype|device_type|device_arch|device_id|flags|md_version|scanner_version
  std::string Columns(std::uint32_t id) {
    // "no row" when the id is unknown, so a missing row fails the comparison instead of reading
    // past an empty vector.
    const std::vector<std::string> rows =
        OwnRows("SELECT subtype, device_type, device_arch, device_id, flags, md_version,"
                " scanner_version FROM files WHERE file_id = " +
                std::to_string(id));
    return rows.empty() ? "no row" : rows.front();
  }
  // sys|tags of the row's current search row.
  std::string SearchRow(std::uint32_t id) {
    // Follows files.aggr_id, so only the row the file currently points at is read, not older rows
    // kept for it.
    const std::vector<std::string> rows =
        OwnRows("SELECT sys, tags FROM search_aggregation WHERE rowid ="
                " (SELECT aggr_id FROM files WHERE file_id = " +
                std::to_string(id) + ")");
    return rows.empty() ? "no row" : rows.front();
  }
  // The device texts of the row's file_devices rows, sorted.
  std::vector<std::string> Devices(std::uint32_t id) {
    // Sorting by the device text keeps the expected vectors independent of insertion order.
    return OwnRows("SELECT d.dev_identifier FROM file_devices AS fd"
                   " JOIN devices AS d ON d.id = fd.devices_id WHERE fd.file_id = " +
                   std::to_string(id) + " ORDER BY 1");
  }
  std::string Count(const std::string& table) {
    // The table name goes straight into the SQL; callers pass fixed names.
    return OwnRows("SELECT COUNT(*) FROM " + table).front();
  }
};

TEST_F(SearchAggregationTest, WrittenRowsCarryTheirDerivedData) {
  const std::uint32_t plain = AddFile("kick.wav", std::nullopt);
  // Columns: no subtype or device, flags 3, md_version 11 and scanner_version 0 when there is no
  // metadata.
  EXPECT_EQ(Columns(plain), "0|0|0||3|11|0");
  EXPECT_EQ(SearchRow(plain), "kick.wav Wave|");
  EXPECT_TRUE(Devices(plain).empty());

  // Type ---- has no short name, so only the name remains.
  const std::uint32_t untyped = AddFile("notes", std::nullopt, Key("----"));
  EXPECT_EQ(SearchRow(untyped), "notes|");

  const std::uint32_t hidden = AddFile("hidden.wav", Md({}, {{"FoHC", 1}}));
  // Hidden gives flags 2, which is 3 masked by 0xFFFFFFFE.
  EXPECT_EQ(Columns(hidden), "0|0|0||2|11|0");
  const std::uint32_t shown = AddFile("shown.wav", Md({}, {{"FoHC", 0}}));
  EXPECT_EQ(Columns(shown), "0|0|0||3|11|0");

  Metadata instrument = Md({{"DvId", kInstrumentContainer},
                            {"DvCI", kInstrumentContainer},
                            {"DvCI", kDrumContainer},
                            {"DvTy", "Instrument"},
                            {"titl", "Kit"}});
  // The metadata version lands in scanner_version, giving the trailing 4 below.
  instrument.mVersion = 4;
  const std::uint32_t kit = AddFile("kit.adg", instrument, Key("----"));
  // Subtype drdp comes from the drum container among the DvCI values, and device type 1 from DvTy.
  EXPECT_EQ(Columns(kit), std::to_string(Key("drdp")) + "|1|1|" + kInstrumentContainer + "|3|11|4");
  EXPECT_EQ(SearchRow(kit), "kit.adg Instrument| Kit");
  // The same device under both keys is referenced once.
  EXPECT_EQ(Devices(kit), (std::vector<std::string>{kInstrumentContainer, kDrumContainer}));
  // The devices table holds each device text once.
  EXPECT_EQ(Count("devices"), "2");

  // The search text is searchable through the library's tokenizer.
  EXPECT_EQ(OwnRows("SELECT rowid FROM search_aggregation WHERE sys MATCH 'instrument'"),
            OwnRows("SELECT aggr_id FROM files WHERE file_id = " + std::to_string(kit)));
}

// One odd metadata value must not bloat the index: 48 KB of unbroken
// ideographs in a scanned file's tags are written with their run cut, the
// index stays small, and the whole value as a search term still finds the
// file.
TEST_F(SearchAggregationTest, ALongRunInAScannedFilesTagsIsCutAndStillFound) {
  // Builds 16384 three-byte code points with no separator: one 48 KB run.
  std::string value;
  for (unsigned i = 0; i < 16384; ++i) {
    // Multiplication and modulus bind before the addition, so code points stay in 0x4E00..0x9DFF,
    // which all need three UTF-8 bytes. For example, i = 1 gives 0x4E00 + 7919 = 0x6CEF.
    const unsigned ideograph = 0x4E00 + i * 7919 % 0x5000;
    // Standard three-byte UTF-8: a lead byte with the top four bits, then two continuation bytes
    // with six bits each. For 0x4E00 this gives E4, B8, 80.
    value += static_cast<char>(0xE0 | ideograph >> 12);
    value += static_cast<char>(0x80 | (ideograph >> 6 & 0x3F));
    value += static_cast<char>(0x80 | (ideograph & 0x3F));
  }
  ASSERT_EQ(value.size(), 48u * 1024);
  const std::string file = mFolder.GetPath().string() + "/long.wav";
  // Creates the file on disk before it is added by path.
  std::ofstream(file) << "data";
  const std::uint32_t id =
      Db().AddOrUpdateFileForPath(quorvan::filesystem::path(file), Md({{"desc", value + " tail"}}));
  ASSERT_GE(id, 1u);
  // Tags keep the run's first 255 bytes, 85 code points, and the following " tail" unchanged.
  EXPECT_EQ(SearchRow(id), "long.wav Wave| " + value.substr(0, 255) + " tail");
  // Index size is the summed bytes of the full-text segment blocks and segment-directory roots.
  // total() yields a float, hence stod.
  const std::vector<std::string> indexBytes =
      OwnRows("SELECT (SELECT total(length(block)) FROM search_aggregation_segments) +"
              " (SELECT total(length(root)) FROM search_aggregation_segdir)");
  ASSERT_EQ(indexBytes.size(), 1u);
  // Less than the text itself; uncut, its tokens alone would take 384 MB.
  EXPECT_LT(std::stod(indexBytes.front()), static_cast<double>(value.size()));
  const std::string row =
      OwnRows("SELECT aggr_id FROM files WHERE file_id = " + std::to_string(id)).front();
  // Each term, turned into a MATCH expression by SMatchExpressionForSearchTerm, must find exactly
  // this row. The terms are the whole 48 KB value, a prefix query, its first 300 bytes (longer
  // than the kept 255) and the separate word.
  for (const std::string& term : {value, value + "*", value.substr(0, 300), std::string("tail")})
    EXPECT_EQ(OwnRows("SELECT rowid FROM search_aggregation WHERE tags MATCH '" +
                      SMatchExpressionForSearchTerm(term) + "'"),
              std::vector<std::string>{row})
        << term.size();
}

TEST_F(SearchAggregationTest, RewritingARowAddsANewSearchRowAndReplacesDevices) {
  const std::uint32_t none = Key("----");
  const std::uint32_t id = AddFile("pad.adv", Md({{"DvId", "device:vst3:instr:a"}}), none);
  const std::string firstSearchRow =
      OwnRows("SELECT aggr_id FROM files WHERE file_id = " + std::to_string(id)).front();

  // The same name gives the same file id, with new metadata.
  EXPECT_EQ(AddFile("pad.adv", Md({{"DvId", "device:vst:instr:b"}, {"DvTy", "Instrument"}}), none),
            id);
  const std::vector<std::string> searchRows =
      OwnRows("SELECT rowid, sys FROM search_aggregation ORDER BY rowid");
  ASSERT_GE(searchRows.size(), 2u);
  // aggr_id now points at the newest search row, and md_version is still 11.
  EXPECT_EQ(
      OwnRows("SELECT aggr_id || '|' || md_version FROM files WHERE file_id = " +
              std::to_string(id)),
      std::vector<std::string>{searchRows.back().substr(0, searchRows.back().find('|')) + "|11"});
  EXPECT_EQ(searchRows.back().substr(searchRows.back().find('|') + 1), "pad.adv Instrument");
  // The old row stays until a clean-up.
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM search_aggregation WHERE rowid = " + firstSearchRow),
            std::vector<std::string>{"1"});
  // file_devices is replaced, but the devices table keeps the old device, so there are two
  // devices.
  EXPECT_EQ(Devices(id), std::vector<std::string>{"device:vst:instr:b"});
  EXPECT_EQ(Count("devices"), "2");
}

TEST_F(SearchAggregationTest, RefreshesRebuildFromWhatIsStored) {
  Metadata metadata =
      Md({{"DvId", "device:vst3:audiofx:Echo"}, {"DvTy", "Audio Effect"}}, {{"DoBc", 1}});
  const std::uint32_t id = AddFile("echo.wav", metadata);
  // Wipes every derived value while keeping the files and metadata rows, so the refresh below must
  // rebuild from storage.
  ASSERT_EQ(OwnExec("UPDATE files SET subtype = 0, aggr_id = NULL;"
                    " DELETE FROM file_devices; DELETE FROM search_aggregation"),
            SQLITE_OK);

  // Subtype qvsB comes from DoBc, type 2 from "Audio Effect", and arch 16 from the vst3 id.
  Db().RefreshIndexDataForFile(id);
  EXPECT_EQ(Columns(id), std::to_string(Key("qvsB")) + "|2|16|device:vst3:audiofx:Echo|3|11|0");
  EXPECT_EQ(SearchRow(id), "echo.wav Wave Audio Effect|");
  EXPECT_EQ(Devices(id), std::vector<std::string>{"device:vst3:audiofx:Echo"});

  // A missing row writes nothing.
  const std::string searchRows = Count("search_aggregation");
  // An id with no files row.
  Db().RefreshIndexDataForFile(id + 1000);
  EXPECT_EQ(Count("search_aggregation"), searchRows);

  // The subtype follows the stored metadata, and the name is the caller's.
  ASSERT_EQ(OwnExec("DELETE FROM metadata WHERE key = " + std::to_string(Key("DoBc"))), SQLITE_OK);
  // With DoBc gone from the metadata table the subtype falls back to 0; the sys text uses the
  // passed name, not the stored one.
  Db().RefreshSearchAggregationAndSubtype(id, id, TString("renamed.wav"));
  EXPECT_EQ(Columns(id), "0|2|16|device:vst3:audiofx:Echo|3|11|0");
  EXPECT_EQ(SearchRow(id), "renamed.wav Wave Audio Effect|");

  ASSERT_EQ(OwnExec("DELETE FROM metadata"), SQLITE_OK);
  // Device references follow the stored metadata, which is now empty.
  Db().RefreshDeviceReferences(id);
  EXPECT_TRUE(Devices(id).empty());
}

TEST_F(SearchAggregationTest, WritesJoinTheCallersTransaction) {
  const std::uint32_t id = AddFile("kick.wav", std::nullopt);
  const std::vector<std::string> before =
      OwnRows("SELECT aggr_id FROM files WHERE file_id = " + std::to_string(id));
  const std::string searchRows = Count("search_aggregation");
  {
    quorvan::database::Transaction outer;
    // The block ends without a commit. The counts stay unchanged only if all three writes joined
    // this transaction instead of committing on their own.
    Db().BeginTransaction(outer, true);
    Db().InsertSearchAggregation(id, TString("x"), nullptr, std::nullopt);
    Db().RefreshSearchAggregation(id, TString("y"), nullptr, std::nullopt);
    Db().RefreshIndexDataForFile(id);
  }
  EXPECT_EQ(Count("search_aggregation"), searchRows);
  EXPECT_EQ(OwnRows("SELECT aggr_id FROM files WHERE file_id = " + std::to_string(id)), before);
}

TEST_F(SearchAggregationTest, PluginsGoBelowTheirDevicePath) {
  const struct {
    const char* what;
    const char* creator;
    std::vector<std::string> keywords;
  } cases[] = {
      {"creator", "Acme", {"Acme"}},
      {"creator with blanks", " Acme Audio ", {"Acme Audio"}},
      {"no creator", "", {}},
      {"blank creator", "  ", {}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of the empty library.
    RestoreCopy();
    Open();
    const TPluginInfo info{TString("Synth"), TString("VST3::Acme"),
                           TString("device:vst3:instr:Synth"), TString(c.creator)};
    const std::uint32_t id = Db().AddOrUpdatePlugin(info);
    // The parent is "Acme" in every case, even with a blank creator, so the folder name does not
    // depend on the creator field.
    EXPECT_EQ(OwnRows("SELECT p.name || '/' || f.name || '|' || f.file_type FROM files AS f"
                      " JOIN files AS p ON p.file_id = f.parent_id WHERE f.file_id = " +
                      std::to_string(id)),
              std::vector<std::string>{"Acme/Synth|" + std::to_string(Key("plug"))})
        << c.what;
    // Device type 1 from the instr id, arch 16, and scanner_version 8 for plugin rows.
    EXPECT_EQ(Columns(id), "0|1|16|device:vst3:instr:Synth|3|11|8") << c.what;
    EXPECT_EQ(SearchRow(id), "Synth Instrument VST3::Acme|") << c.what;
    EXPECT_EQ(Devices(id), std::vector<std::string>{"device:vst3:instr:Synth"}) << c.what;
    // The creator becomes a trimmed keyword; an empty or all-blank creator gives none.
    EXPECT_EQ(OwnRows("SELECT k.name FROM keywords JOIN files AS k ON k.file_id = keyw_id"
                      " WHERE keywords.file_id = " +
                      std::to_string(id)),
              c.keywords)
        << c.what;
    if (!c.keywords.empty()) {
      // The keyword is looked up by the path "Creator|" plus the creator.
      const std::uint32_t keyword =
          Db().FindFileIdForKeywordPath(TString("Creator|") + TString(c.creator));
      EXPECT_EQ(OwnRows("SELECT keyw_id FROM keywords WHERE file_id = " + std::to_string(id)),
                std::vector<std::string>{std::to_string(keyword)})
          << c.what;
    }
    // Adding the same plugin again finds its row instead of adding one.
    EXPECT_EQ(Db().AddOrUpdatePlugin(info), id) << c.what;
  }

  // Another device of the same name is a row of its own.
  const TPluginInfo first{TString("Synth"), TString("VST3::Acme"),
                          TString("device:vst3:instr:Synth"), TString()};
  const TPluginInfo other{TString("Synth"), TString("VST3::Acme"),
                          TString("device:vst3:audiofx:Synth"), TString()};
  const std::uint32_t firstId = Db().AddOrUpdatePlugin(first);
  const std::uint32_t otherId = Db().AddOrUpdatePlugin(other);
  EXPECT_NE(firstId, otherId);
  EXPECT_EQ(Columns(otherId), "0|2|16|device:vst3:audiofx:Synth|3|11|8");
}

TEST_F(SearchAggregationTest, PacksAreKeptByNameAndFileType) {
  TPackData pack;
  pack.mPackId = TString("www.example.com/core");
  pack.mName = TString("Core");
  pack.mVendor = TString("Quorvan");
  pack.mVersion = TString("1.2");
  pack.mFileType = Key("pack");
  // Both sizes exceed 32 bits and must round-trip as 64-bit integers.
  pack.mDownloadSize = 3000000000;
  pack.mInstallationSize = 5000000000;
  pack.mDownloadUrl = TUri(TString("https://example.com/core.qvp"));

  const std::uint32_t id = Db().AddOrUpdatePack(pack);
  // Packs sit under the "<packs>" parent.
  EXPECT_EQ(OwnRows("SELECT p.name || '/' || f.name FROM files AS f"
                    " JOIN files AS p ON p.file_id = f.parent_id WHERE f.file_id = " +
                    std::to_string(id)),
            std::vector<std::string>{"<packs>/Core"});
  EXPECT_EQ(Columns(id), "0|0|0||3|11|0");
  // The short name of type pack is "Vesk Pack"; tags hold PaSr and PaVn, while PaNm and PaId are
  // not tag keys.
  EXPECT_EQ(SearchRow(id), "Core Vesk Pack| Core Quorvan");

  Metadata expected = Md({{"PaDU", "https://example.com/core.qvp"},
                          {"PaVn", "Quorvan"},
                          {"PaSr", "Core"},
                          {"PaNm", "Core"},
                          {"PaId", "www.example.com/core"},
                          {"PaVr", "1.2"}},
                         {{"PaDS", 3000000000}, {"PaIS", 5000000000}});
  // Pack metadata reads back with version 0xFFFFFFFF and type ----.
  expected.mVersion = 0xFFFFFFFFu;
  expected.mFileType = Key("----");
  EXPECT_EQ(Db().GetMetadataValues(id, false), std::optional<Metadata>(expected));

  // An empty vendor and URL remove their keys rather than storing empty values; Anno is added.
  pack.mAnnotation = TString("Factory");
  pack.mVendor = TString();
  pack.mDownloadUrl = TUri(TString());
  EXPECT_EQ(Db().AddOrUpdatePack(pack), id);
  const std::optional<Metadata> updated = Db().GetMetadataValues(id, false);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->stringValueOr(Key("Anno"), "none"), "Factory");
  EXPECT_EQ(updated->stringValueOr(Key("PaVn"), "none"), "none");
  EXPECT_EQ(updated->stringValueOr(Key("PaDU"), "none"), "none");
  // Anno sorts before PaSr, so "Factory" leads the tags.
  EXPECT_EQ(SearchRow(id), "Core Vesk Pack| Factory Core");

  pack.mFileType = Key("upck");
  // The row is keyed by name and file type, so another type gives a second "Core" row.
  const std::uint32_t other = Db().AddOrUpdatePack(pack);
  EXPECT_NE(other, id);
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM files WHERE name = 'Core'"),
            std::vector<std::string>{"2"});
}

} // namespace
