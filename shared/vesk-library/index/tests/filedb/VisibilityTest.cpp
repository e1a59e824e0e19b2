/*
 * Tests how the file database sets the visibility bits, the low two bits of each row's flags, for
 * folder trees, folder-info trees, unbrowsable folders and device folders. It also tests how a
 * device identifier is renamed across files, devices and metadata values, and how a device's file
 * id is found. SetUpTestSuite writes the rows, plug-ins and places once and closes the database.
 * The table-driven tests call OpenCopyOf(sLibrary) before each case, so no case sees another's
 * writes. Results are read straight from SQL through OwnRows and OwnExec and compared as maps
 * keyed by path, so a failure names the row that differs.
 */
#include "FileDatabaseFixture.h"

#include "quorvan/vesk_library/DeviceId.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::DeviceType;
using quorvan::vesk_library::Metadata;

// Metadata keys written into the library rows below; the last constant is the file type that
// DeviceFolder gives a folder row.
constexpr std::uint32_t kDeviceIdKey = SFourCharCode("DvId");
constexpr std::uint32_t kContDeviceIdKey = SFourCharCode("DvCI");
constexpr std::uint32_t kDeviceFolderKey = SFourCharCode("FoDv");
constexpr std::uint32_t kDeviceFolderEquivalentKey = SFourCharCode("FoDE");
constexpr std::uint32_t kProductIdsKey = SFourCharCode("ZlPI");
constexpr std::uint32_t kHiddenInBrowseKey = SFourCharCode("FoHC");
constexpr std::uint32_t kDeviceFolderCode = SFourCharCode("dfld");

// Builds the identifier of an instrument device with the given name in the given format, with
// empty and absent extra arguments; the tests compare these strings verbatim with stored device_id
// and dev_identifier values.
std::string Id(quorvan::vesk_library::DeviceFormat format, const std::string& name) {
  return std::string(quorvan::vesk_library::deviceIdForFormat(format, name, DeviceType::instrument,
                                                              "", std::nullopt)
                         .str());
}

// Patching-product devices: A (product 7), B (product 8), C (no product).
const std::string kIdA = Id(2, "Alpha");
const std::string kIdB = Id(2, "Bravo");
const std::string kIdC = Id(2, "Charlie");
const std::string kIdEcho = Id(1, "Echo");
const std::string kIdFox = Id(1, "Fox");
const std::string kIdPad = Id(16, "Pad");
const std::string kIdOff = Id(16, "Off");

// Metadata with one text value under key; presets get only their device id this way, with no
// product.
Metadata With(std::uint32_t key, const std::string& value) {
  Metadata metadata;
  metadata.addValue<std::string>(key, value);
  return metadata;
}
// A device-folder row carries the id twice: under the key given (folder or equivalent folder) and
// under the device-id key. The device-id value is why RenameDeviceId moves DevA's device_id, while
// the folder-key value stays as it was.
Metadata DeviceFolder(std::uint32_t key, const std::string& id) {
  Metadata metadata = With(key, id);
  metadata.addValue<std::string>(kDeviceIdKey, id);
  metadata.mFileType = kDeviceFolderCode;
  return metadata;
}
// An integer 1 under the hidden-in-browse key; HideUnbrowsableFolders is expected to turn
// /core/Hidden and h.wav into searchable-only rows (bits 2).
Metadata HiddenInBrowse() {
  Metadata metadata;
  metadata.addValue<std::int64_t>(kHiddenInBrowseKey, 1);
  return metadata;
}
// Product ids are added only when a product is given; C has none, so product filtering in
// UpdateDeviceVisibility never matches C's rows.
Metadata Device(const std::string& id, std::optional<std::int64_t> product) {
  Metadata metadata = With(kDeviceIdKey, id);
  if (product)
    metadata.addValue<std::int64_t>(kProductIdsKey, *product);
  return metadata;
}

// The library, every row visible:
//   core (place kind 0)        Synth/a.wav, Synth/QFI/Properties.cfg,
//                              Hidden (hidden in browse)/h.wav, Hidden/QFI/...,
//                              Devices/{A,B,C}.qzp, DevA (folder of A)/x.wav, DevA/QFI/...,
//                              DevB (equivalent folder of B)/y.wav, DevC/z.wav,
//                              Presets/{pa,pb,pc}.qdv, Nested (place kind 2)/Echo (folder)
//   user (place kind 2)        pb.qdv (a preset of B), Fox (device folder outside the core)
//   <plugins>                  Pad (enabled), Off (disabled)
// QFI stands for the folder-info folder 'Quorvan Folder Info'.
class VisibilityTest : public filedbtest::LibraryFixture<VisibilityTest> {
protected:
  // The order matters: file rows first, then plug-ins, then places, which need the ids of /core,
  // /core/Nested and /user to exist. SetVisibilityFlags(0, 3) then makes every row visible, and
  // Close leaves a finished file for OpenCopyOf to copy.
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("filedb-visibility", "/files.db");
    const std::vector<std::pair<std::string, std::optional<Metadata>>> items = {
        {"/core", std::nullopt},
        {"/user", std::nullopt},
        {"/core/Synth/a.wav", std::nullopt},
        {"/core/Synth/" + Qfi() + "/Properties.cfg", std::nullopt},
        {"/core/Hidden", HiddenInBrowse()},
        {"/core/Hidden/h.wav", std::nullopt},
        {"/core/Hidden/" + Qfi() + "/Properties.cfg", std::nullopt},
        {"/core/Devices/A.qzp", Device(kIdA, 7)},
        {"/core/Devices/B.qzp", Device(kIdB, 8)},
        {"/core/Devices/C.qzp", Device(kIdC, std::nullopt)},
        {"/core/DevA", DeviceFolder(kDeviceFolderKey, kIdA)},
        {"/core/DevA/x.wav", std::nullopt},
        {"/core/DevA/" + Qfi() + "/Properties.cfg", std::nullopt},
        {"/core/DevB", DeviceFolder(kDeviceFolderEquivalentKey, kIdB)},
        {"/core/DevB/y.wav", std::nullopt},
        {"/core/DevC", DeviceFolder(kDeviceFolderKey, kIdC)},
        {"/core/DevC/z.wav", std::nullopt},
        {"/core/Presets/pa.qdv", With(kDeviceIdKey, kIdA)},
        {"/core/Presets/pb.qdv", With(kDeviceIdKey, kIdB)},
        {"/core/Presets/pc.qdv", With(kDeviceIdKey, kIdC)},
        {"/core/Nested/Echo", DeviceFolder(kDeviceFolderKey, kIdEcho)},
        {"/user/pb.qdv", With(kDeviceIdKey, kIdB)},
        {"/user/Fox", DeviceFolder(kDeviceFolderKey, kIdFox)},
    };
    // The second argument is true exactly for paths without an extension, such as /core/DevA or
    // /core/Nested/Echo, which are the folders.
    for (const auto& [relative, metadata] : items) {
      MakeOnDisk(relative, !std::filesystem::path(relative).has_extension());
      database->AddOrUpdateFileForPath(Path(relative), metadata);
    }
    // Pad and Off are added alike as plug-ins with their own device ids; Off is told apart only by
    // the flag that SetUp writes.
    for (const char* name : {"Pad", "Off"}) {
      const TPluginInfo plugin{TString(name), TString("Synths"),
                               TString::FromUtf8(name == std::string("Pad") ? kIdPad : kIdOff),
                               TString()};
      database->AddOrUpdatePlugin(plugin);
    }
    // /core is a place of kind 0, while /core/Nested and /user are of kind 2. FindDeviceFileId
    // finds Echo below /core/Nested but returns 0 for Fox below /user.
    database->SetLibraryFolders(
        {{database->FindFileIdForPath(Path("/core")), 0, TString("Core")},
         {database->FindFileIdForPath(Path("/core/Nested")), 2, TString("Nested")},
         {database->FindFileIdForPath(Path("/user")), 2, TString("User")}});
    database->SetVisibilityFlags(0, 3);
    database->Close();
  }
  // Runs before each test on the database the fixture opens, so FindDeviceFileId, which reopens
  // nothing, sees Off with bit 16 and is expected to answer 0 for it while Pad is found.
  void SetUp() override {
    LibraryFixture::SetUp();
    // A disabled plug-in; nothing of this library writes the flag.
    ASSERT_EQ(OwnExec("UPDATE files SET flags = flags | 16 WHERE name = 'Off'"), SQLITE_OK);
  }

  static std::string Qfi() { return "Quorvan Folder Info"; }
  std::uint32_t FileId(const std::string& relative) {
    return Db().FindFileIdForPath(Path(relative));
  }
  // Plug-ins are looked up by name through SQL; the result is 0 unless exactly one row matches,
  // and the EXPECT_NE checks at the end of FindDeviceFileId make sure Pad and Off each give a real
  // id.
  std::uint32_t PluginId(const char* name) {
    const std::vector<std::string> rows =
        OwnRows(std::string("SELECT file_id FROM files WHERE name = '") + name + "'");
    return rows.size() == 1 ? static_cast<std::uint32_t>(std::stoul(rows[0])) : 0;
  }
  // The visibility bits of each row, by its path below the tree.
  std::map<std::string, std::string> Bits(const std::vector<std::string>& relatives) {
    // Each value is flags & 3 as text; "no row" marks a path whose id matches no single row, so a
    // missing row shows up in the compared map instead of failing silently.
    std::map<std::string, std::string> bits;
    for (const std::string& relative : relatives) {
      const std::vector<std::string> rows = OwnRows("SELECT flags & 3 FROM files WHERE file_id = " +
                                                    std::to_string(FileId(relative)));
      bits[relative] = rows.size() == 1 ? rows[0] : "no row";
    }
    return bits;
  }
  // COUNT(*) always yields one row, so at(0) does not throw here.
  std::string CountWhere(const std::string& condition) {
    return OwnRows("SELECT COUNT(*) FROM files WHERE " + condition).at(0);
  }
};

// Each case runs on a fresh copy and lists the expected bits of the seven rows in order. For
// example, hiding /core/Synth and showing it again with 7 gives Synth and a.wav 3, but its
// folder-info folder and Properties.cfg stay 0, and the untouched Hidden tree keeps 3.
TEST_F(VisibilityTest, FolderTreesAndFolderInfo) {
  const std::vector<std::string> rows = {
      "/core/Synth",          "/core/Synth/a.wav",
      "/core/Synth/" + Qfi(), "/core/Synth/" + Qfi() + "/Properties.cfg",
      "/core/Hidden",         "/core/Hidden/h.wav",
      "/core/Hidden/" + Qfi()};
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> expected; // bits of the rows above, in order
  };
  // In the last case the Hidden folder and h.wav drop to 2 (searchable only), while the
  // folder-info folder below Hidden keeps 3 and Synth's rows are untouched.
  const std::vector<Case> cases = {
      {"hide then show leaves the folder-info tree hidden",
       [this] {
         Db().SetVisibilityFlags(static_cast<std::int32_t>(FileId("/core/Synth")), 0);
         Db().SetVisibilityFlags(static_cast<std::int32_t>(FileId("/core/Synth")), 7);
       },
       {"3", "3", "0", "0", "3", "3", "3"}},
      {"(0, 2) reaches folder-info trees too",
       [this] { Db().SetVisibilityFlags(0, 2); },
       {"2", "2", "2", "2", "2", "2", "2"}},
      {"folder-info trees hidden",
       [this] { Db().HideFolderInfoTrees(); },
       {"3", "3", "0", "0", "3", "3", "0"}},
      {"unbrowsable folder searchable only, its folder-info tree kept",
       [this] { Db().HideUnbrowsableFolders(); },
       {"3", "3", "3", "3", "2", "2", "3"}},
  };
  // c.expected must hold exactly one entry for each path in rows; expected[i] is paired with
  // rows[i].
  for (const Case& c : cases) {
    OpenCopyOf(sLibrary);
    c.run();
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < rows.size(); ++i)
      expected[rows[i]] = c.expected[i];
    EXPECT_EQ(Bits(rows), expected) << c.what;
  }
  // (0, 2) leaves no row out.
  OpenCopyOf(sLibrary);
  // With id 0 the call reaches the whole table, plug-in rows included, so no row may have bits
  // other than exactly 2.
  Db().SetVisibilityFlags(0, 2);
  EXPECT_EQ(CountWhere("flags & 3 <> 2"), "0");
}

// The rows are indexed 0 to 11: the DevA tree, the DevB tree, the DevC tree, the three core
// presets, the user preset and a plain file outside any device.
TEST_F(VisibilityTest, DeviceVisibilityIsRecomputedFromScratch) {
  const std::vector<std::string> rows = {
      "/core/DevA",           "/core/DevA/x.wav",     "/core/DevA/" + Qfi(), "/core/DevB",
      "/core/DevB/y.wav",     "/core/DevC",           "/core/DevC/z.wav",    "/core/Presets/pa.qdv",
      "/core/Presets/pb.qdv", "/core/Presets/pc.qdv", "/user/pb.qdv",        "/core/Synth/a.wav"};
  struct Case {
    const char* what;
    bool hiddenBefore; // every row hidden before the call
    std::vector<std::string> ids;
    std::uint32_t bits;
    std::optional<std::uint32_t> product;
    std::vector<std::string> expected; // bits of the rows above, in order
  };
  // Tracing the first case: every row is hidden, then the reset shows the device-folder trees
  // (0–6, except DevA's folder-info folder) and the core presets of devices with a product, pa (7)
  // and pb (8), giving 3. pc (9) has no product, and user/pb (10) and a.wav (11) stay 0. In the
  // second case bits 6 are masked to 2 and B's id with "?n=Shown" still matches DevB.
  const std::vector<Case> cases = {
      {"no ids: device folder trees and product presets visible",
       true,
       {},
       0,
       std::nullopt,
       {"3", "3", "0", "3", "3", "3", "3", "3", "3", "0", "0", "0"}},
      {"listed device set to the bits; new bits masked",
       false,
       {kIdA, kIdB + "?n=Shown"},
       6,
       std::nullopt,
       {"2", "2", "3", "2", "2", "3", "3", "3", "3", "3", "3", "3"}},
      {"an invalid id matches no folder",
       true,
       {"not a device"},
       0,
       std::nullopt,
       {"3", "3", "0", "3", "3", "3", "3", "3", "3", "0", "0", "0"}},
      {"product 7: B's folder and core preset hidden, C and the user folder untouched",
       false,
       {},
       3,
       7u,
       {"3", "3", "3", "0", "0", "3", "3", "3", "0", "3", "3", "3"}},
      {"product 8 after all hidden: A hidden again, C made visible by the reset",
       true,
       {kIdC},
       3,
       8u,
       {"0", "0", "0", "3", "3", "3", "3", "0", "3", "0", "0", "0"}},
  };
  // hiddenBefore first sets every row to 0, so rows the reset makes visible stand apart from rows
  // it leaves alone.
  for (const Case& c : cases) {
    OpenCopyOf(sLibrary);
    if (c.hiddenBefore)
      Db().SetVisibilityFlags(0, 0);
    Db().UpdateDeviceVisibility(c.ids, c.bits, c.product);
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < rows.size(); ++i)
      expected[rows[i]] = c.expected[i];
    EXPECT_EQ(Bits(rows), expected) << c.what;
  }
}

TEST_F(VisibilityTest, RenameDeviceIdReachesFilesDevicesAndDeviceIdValues) {
  const std::string kIdA2 = Id(2, "Alpha Two");
  // A preset that contains devices A and B.
  const std::uint32_t pb = FileId("/core/Presets/pb.qdv");
  // pb.qdv is given contained-device values for A and B, and RefreshDeviceReferences turns them
  // into file_devices pairs pb→A and pb→B, which the rename must then update.
  quorvan::vesk_library::MetadataUpdate update;
  update.add<std::string>(kContDeviceIdKey, kIdA);
  update.add<std::string>(kContDeviceIdKey, kIdB);
  Db().SetMetadataValues(pb, update);
  Db().RefreshDeviceReferences(pb);

  // Name|value pairs of every metadata row under one key, sorted by file name and value, so the
  // lists compare in a fixed order.
  const auto deviceValues = [this](const std::string& key) {
    return OwnRows("SELECT f.name, v.value FROM metadata AS m INNER JOIN files AS f"
                   " ON f.file_id = m.file_id INNER JOIN metadata_values AS v ON v.id = m.value_id"
                   " WHERE m.key = " +
                   key + " ORDER BY f.name, v.value");
  };
  // Name|identifier pairs of every file_devices reference, ordered by file name and then devices
  // row id.
  const auto references = [this] {
    return OwnRows("SELECT f.name, d.dev_identifier FROM file_devices AS fd"
                   " INNER JOIN files AS f ON f.file_id = fd.file_id"
                   " INNER JOIN devices AS d ON d.id = fd.devices_id ORDER BY f.name, d.id");
  };
  // Taken before the rename, so the comparison further down shows that the device-folder key's
  // values are not rewritten.
  const std::vector<std::string> folderValues = deviceValues(std::to_string(kDeviceFolderKey));

  // A new identifier: every stored device id and reference follows.
  Db().RenameDeviceId(TString::FromUtf8(kIdA), TString::FromUtf8(kIdA2));
  // Only rows whose own device_id was A follow: A.qzp, DevA and pa.qdv. pb.qdv keeps B even though
  // it contains A.
  EXPECT_EQ(OwnRows("SELECT name FROM files WHERE device_id = '" + kIdA2 + "' ORDER BY name"),
            (std::vector<std::string>{"A.qzp", "DevA", "pa.qdv"}));
  EXPECT_EQ(CountWhere("device_id = '" + kIdA + "'"), "0");
  const std::vector<std::string> afterFirst = references();
  EXPECT_NE(std::find(afterFirst.begin(), afterFirst.end(), "pb.qdv|" + kIdA2), afterFirst.end());
  // In the expected device-id list, pb.qdv|B appears twice because both the core and the user
  // preset are named pb.qdv.
  EXPECT_EQ(deviceValues(std::to_string(kContDeviceIdKey)),
            (std::vector<std::string>{"pb.qdv|" + kIdA2, "pb.qdv|" + kIdB}));
  // Other devices' values and the device-folder values stay.
  EXPECT_EQ(
      deviceValues(std::to_string(kDeviceIdKey)),
      (std::vector<std::string>{"A.qzp|" + kIdA2, "B.qzp|" + kIdB, "C.qzp|" + kIdC, "DevA|" + kIdA2,
                                "DevB|" + kIdB, "DevC|" + kIdC, "Echo|" + kIdEcho, "Fox|" + kIdFox,
                                "Off|" + kIdOff, "Pad|" + kIdPad, "pa.qdv|" + kIdA2,
                                "pb.qdv|" + kIdB, "pb.qdv|" + kIdB, "pc.qdv|" + kIdC}));
  EXPECT_EQ(deviceValues(std::to_string(kDeviceFolderKey)), folderValues);
  // The old value row stays.
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM metadata_values WHERE value = '" + kIdA + "'"),
            std::vector<std::string>{"1"});

  // Onto an identifier that has a devices row already: the rows merge, the
  // pair that would repeat is dropped.
  EXPECT_NO_THROW(Db().RenameDeviceId(TString::FromUtf8(kIdA2), TString::FromUtf8(kIdB)));
  // Renaming A2 onto the existing B leaves a single devices row for both identifiers.
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM devices WHERE dev_identifier IN ('" + kIdA2 + "', '" +
                    kIdB + "')"),
            std::vector<std::string>{"1"});
  // No reference may point at the devices row the merge removed.
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM file_devices WHERE devices_id NOT IN"
                    " (SELECT id FROM devices)"),
            std::vector<std::string>{"0"});
  // The core pb.qdv held pairs for both A2 and B. After the merge the repeated pair is dropped,
  // leaving one, and the user pb.qdv adds the second B pair, hence 2 for pb.qdv and 1 for each
  // other file.
  const std::vector<std::string> merged = references();
  for (const char* name : {"A.qzp", "B.qzp", "DevA", "pa.qdv", "pb.qdv"})
    EXPECT_EQ(std::count(merged.begin(), merged.end(), std::string(name) + "|" + kIdB),
              std::string(name) == "pb.qdv" ? 2 : 1)
        << name;
  // Seven rows now carry B: B.qzp, DevB and both pb.qdv presets, plus A.qzp, DevA and pa.qdv moved
  // over from A2.
  EXPECT_EQ(CountWhere("device_id = '" + kIdB + "'"), "7");
}

TEST_F(VisibilityTest, RenameDeviceIdFailureChangesNothing) {
  const std::string before = CountWhere("device_id = '" + kIdA + "'");
  // The temporary trigger aborts any update of metadata, so the rename throws partway through. The
  // counts below show that the earlier steps on files and devices did not remain either.
  ASSERT_EQ(OwnExec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON metadata"
                    " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            SQLITE_OK);
  EXPECT_THROW(Db().RenameDeviceId(TString::FromUtf8(kIdA), TString::FromUtf8(kIdB)), TException);
  EXPECT_EQ(CountWhere("device_id = '" + kIdA + "'"), before);
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM devices WHERE dev_identifier = '" + kIdA + "'"),
            std::vector<std::string>{"1"});
}

// The expected ids are lambdas because FileId and PluginId need the open database, and they are
// evaluated inside the loop.
TEST_F(VisibilityTest, FindDeviceFileId) {
  struct Case {
    const char* what;
    std::string deviceId;
    std::function<std::uint32_t()> expected;
  };
  const std::vector<Case> cases = {
      {"patching-product device folder in the core", kIdA, [this] { return FileId("/core/DevA"); }},
      {"built-in device folder in a place below the core", kIdEcho,
       [this] { return FileId("/core/Nested/Echo"); }},
      {"device folder outside the core", kIdFox, [] { return 0u; }},
      {"the folder, not the device's other rows", kIdB, [this] { return FileId("/core/DevB"); }},
      {"enabled plug-in", kIdPad, [this] { return PluginId("Pad"); }},
      {"disabled plug-in", kIdOff, [] { return 0u; }},
      {"invalid id", "Alpha", [] { return 0u; }},
      {"empty id", "", [] { return 0u; }},
  };
  for (const Case& c : cases) {
    const std::uint32_t expected = c.expected();
    EXPECT_EQ(Db().GetFileDbMetadata().FindDeviceFileId(c.deviceId), expected) << c.what;
  }
  // These rows exist, so the cases expecting 0 for Fox, Off and the invalid ids come from the
  // lookup rules, not from missing rows.
  EXPECT_NE(FileId("/core/DevA"), 0u);
  EXPECT_NE(PluginId("Pad"), 0u);
  EXPECT_NE(PluginId("Off"), 0u);
  EXPECT_NE(FileId("/user/Fox"), 0u);

  // The browser's slot: the same answer with a database, 0 without.
  const std::uint32_t devA = FileId("/core/DevA");
  // The fixture's database is closed before the browser opens the same file.
  CloseDatabase();
  TRefPtr<LFileSystem> browser(new LFileSystem());
  // Without an open database the browser answers 0.
  EXPECT_EQ(browser->GetDeviceFileId(kIdA), 0u);
  // Opens the same file writable; the two numeric arguments are passed as they stand.
  browser->OpenDatabase(fs::path(File()), TFileDatabase::kOptionWritable, 100, 20);
  ASSERT_NE(browser->GetDatabase(), nullptr);
  EXPECT_EQ(browser->GetDeviceFileId(kIdA), devA);
}

} // namespace
