/*
 * Tests turn disk paths, plug-ins, keywords and packs into TFileRecord values and back. They also
 * read library query rows into data structs and map device categories to names. Records are
 * compared through Describe, so a failed case prints the fields of both sides. DiskRecordTest
 * builds a small tree in a temporary folder before each test. RowReaderTest opens an in-memory
 * SQLite connection and gives the readers literal SELECT rows built with Code, PackRow and Rows,
 * and many of its tests check with IsBusy that the statement was reset after reading, even after a
 * throw.
 */
#include "quorvan/vesk_library/TFileRecord.h"

#include "FileRecordDescription.h"

#include "Kestos/environment/TestEnv.h"
#include "Kestos/errors/TException.h"
#include "Kestos/trace/TraceEvents.h"

#include "quorvan/database/LDbStatement.h"
#include "quorvan/database/TDatabase.h"
#include "quorvan/database/TSqliteApi.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileData.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using filerecordtest::Describe;
using filerecordtest::Utf8;

// Passed as the type argument to SFileRecordFromDisk; records built from it carry kWaveCode, and
// SFilePathInfoFromRecord gives this number back.
constexpr std::uint32_t kWaveType = 1; // 'wav-'
constexpr std::uint32_t kWaveCode = SFourCharCode("wav-");
// The modification date set on the disk tree, expected again in the records and path infos read
// from it.
constexpr std::int32_t kFileDate = 1'600'000'000;

// The decimal number of a four-character code, for literal rows.
std::string Code(const char (&code)[5]) {
  // SQL has no four-character literals, so keys and types go into rows as this number, and the
  // readers compare them against SFourCharCode values.
  return std::to_string(SFourCharCode(code));
}

// Builds an expected record field by field. mRootKind is left at the TFileRecord default, so the
// virtual-root tests set it afterwards; the default arguments describe an item with no type, date
// or size.
TFileRecord Record(const char* root, std::vector<TString> folders, const char* file,
                   std::uint32_t type = kNoFileTypeCode, bool isFolder = false,
                   std::int32_t date = 0, std::uint64_t size = 0) {
  TFileRecord r;
  r.mRootName = TString(root);
  r.mFolders = std::move(folders);
  r.mFileName = TString(file);
  r.mFileType = type;
  r.mIsFolder = isFolder;
  r.mModDate = date;
  r.mSize = size;
  return r;
}

// The names of an absolute Linux path, outermost first.
std::vector<TString> NamesOf(const std::string& absolute) {
  std::vector<TString> names;
  // relative_path drops the leading root, so "/tmp/x" yields {"tmp", "x"}, the form disk records
  // use for folders under root "/".
  for (const fs::path& element : fs::path(absolute).relative_path())
    names.push_back(TString::FromUtf8(element.string()));
  return names;
}

// Appends b to a copy of a, left list first; Below uses it to put the temporary folder's names
// before the tree's own names.
std::vector<TString> operator+(std::vector<TString> a, const std::vector<TString>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A small tree on disk: <root>/a/b/c.wav (5 bytes) and the folder
// <root>/a/b/d, both dated kFileDate.
class DiskRecordTest : public ::testing::Test {
protected:
  // Creating a/b/d also creates a and a/b. The file and the folder get the same time, so each
  // expected record can use kFileDate.
  void SetUp() override {
    std::filesystem::create_directories(Disk("a/b/d"));
    std::ofstream(Disk("a/b/c.wav"), std::ios::binary) << "12345";
    // The duration is kFileDate multiplied by 10,000,000, and records read back from disk report
    // kFileDate again.
    const fs::file_time time{fs::file_time_duration(std::int64_t(kFileDate) * 10'000'000)};
    std::error_code error;
    fs::last_write_time(fs::path(Disk("a/b/c.wav")), time, error);
    // An ASSERT in SetUp ends the test before its body runs when a date cannot be set.
    ASSERT_FALSE(error) << error.message();
    fs::last_write_time(fs::path(Disk("a/b/d")), time, error);
    ASSERT_FALSE(error) << error.message();
  }

  // The absolute path of the temporary folder; disk records list its names as folders under root
  // "/".
  std::string Root() const { return mFolder.GetPath().string(); }
  std::string Disk(const std::string& relative) const { return Root() + "/" + relative; }
  // The expected folder list for a path inside the tree: the temporary folder's names, then the
  // given ones.
  std::vector<TString> Below(std::vector<TString> names) const { return NamesOf(Root()) + names; }

  NTestEnv::TTempFolder mFolder{"filerecords"};
};

// Each path is read from disk. The record's type comes from the registry number, and its folder
// flag, date and size come from the item found there.
TEST_F(DiskRecordTest, RecordsOfItemsOnDisk) {
  const struct {
    std::string path;
    std::uint32_t type;
    TFileRecord expected;
  } cases[] = {
      {Disk("a/b/c.wav"), kWaveType,
       Record("/", Below({"a", "b"}), "c.wav", kWaveCode, false, kFileDate, 5)},
      // A number the registry does not hold.
      {Disk("a/b/c.wav"), 999,
       Record("/", Below({"a", "b"}), "c.wav", kNoFileTypeCode, false, kFileDate, 5)},
      {Disk("a/b/d"), 71,
       Record("/", Below({"a", "b", "d"}), "", SFourCharCode("fldr"), true, kFileDate)},
      // A trailing separator yields a "." element, which is skipped; ".."
      // stays a name.
      {Disk("a/b/d/"), 71,
       Record("/", Below({"a", "b", "d"}), "", SFourCharCode("fldr"), true, kFileDate)},
      {Disk("a/./b/d"), 71,
       Record("/", Below({"a", "b", "d"}), "", SFourCharCode("fldr"), true, kFileDate)},
      {Disk("a/b/../b/d"), 71,
       Record("/", Below({"a", "b", "..", "b", "d"}), "", SFourCharCode("fldr"), true, kFileDate)},
      // Nothing on disk: no folder, no date, no size.
      {Disk("a/missing.wav"), kWaveType, Record("/", Below({"a"}), "missing.wav", kWaveCode)},
  };
  // Both sides go through Describe so that a mismatch prints whole records, and the path names the
  // failing case.
  for (const auto& c : cases)
    EXPECT_EQ(Describe(SFileRecordFromDisk(fs::path(c.path), c.type)), Describe(c.expected))
        << c.path;
}

// None of these paths exists, so the records hold only what the text gives: root, folders, file
// name, and the type from kWaveType where there is a file name.
TEST(FileRecordTest, RecordsFromPathTextAlone) {
  const struct {
    const char* path;
    TFileRecord expected;
  } cases[] = {
      // The Linux root: a root record carries no type, date or size.
      {"/", Record("/", {}, "", kNoFileTypeCode, true)},
      {"/no/such/c.wav", Record("/", {"no", "such"}, "c.wav", kWaveCode)},
      {"\\no\\such\\c.wav", Record("/", {"no", "such"}, "c.wav", kWaveCode)},
      // Drive and network roots keep their Windows text.
      {"C:\\", Record("C:\\", {}, "")},
      {"C:", Record("C:\\", {}, "")},
      {"C:\\a\\b\\c.wav", Record("C:\\", {"a", "b"}, "c.wav", kWaveCode)},
      {"\\\\server\\share\\c.wav", Record("\\\\server\\", {"share"}, "c.wav", kWaveCode)},
      {"//server/share/c.wav", Record("\\\\server\\", {"share"}, "c.wav", kWaveCode)},
      // Relative and drive-relative paths name no library item.
      {"", TFileRecord()},
      {"a\\b", TFileRecord()},
      {"a/b.wav", TFileRecord()},
      {"C:a", TFileRecord()},
  };
  // Backslashes and slashes both separate names, and a server root keeps its Windows text
  // whichever separator was given.
  for (const auto& c : cases)
    EXPECT_EQ(Describe(SFileRecordFromDisk(fs::path(c.path), kWaveType)), Describe(c.expected))
        << c.path;
}

// SFileRecordFromPath makes each absolute path here a folder record with no type, whatever its
// last name is; relative and drive-relative text give a default record.
TEST(FileRecordTest, FolderRecordsFromPathText) {
  const struct {
    const char* path;
    TFileRecord expected;
  } cases[] = {
      {"/a/b", Record("/", {"a", "b"}, "", kNoFileTypeCode, true)},
      {"\\a\\b", Record("/", {"a", "b"}, "", kNoFileTypeCode, true)},
      {"/", Record("/", {}, "", kNoFileTypeCode, true)},
      {"C:\\x\\y", Record("C:\\", {"x", "y"}, "", kNoFileTypeCode, true)},
      {"", TFileRecord()},
      {"a/b", TFileRecord()},
      {"C:a", TFileRecord()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Describe(SFileRecordFromPath(fs::path(c.path))), Describe(c.expected)) << c.path;
}

// A plug-in path is split on "::", and a keyword on '|' with the parts trimmed. The plug-in name,
// the last keyword part or the pack name becomes the file name.
TEST(FileRecordTest, RecordsBelowTheVirtualRoots) {
  const struct {
    const char* what;
    TFileRecord actual;
    std::uint32_t kind;
    TFileRecord expected;
  } cases[] = {
      {"plug-in", SFileRecordFromPlugin({"Synth", "Vendor::Synths", "device:vst3:instr:x", ""}),
       kPluginsRootKind, Record("<plugins>", {"Vendor", "Synths"}, "Synth", SFourCharCode("plug"))},
      {"trailing separator", SFileRecordFromPlugin({"Synth", "Vendor::", "", ""}), kPluginsRootKind,
       Record("<plugins>", {"Vendor", ""}, "Synth", SFourCharCode("plug"))},
      {"bare plug-in root", SFileRecordFromPlugin({}), kPluginsRootKind,
       Record("<plugins>", {}, "", SFourCharCode("plug"))},
      {"keyword", SFileRecordFromKeyword(TString(" Drums | Acoustic |Kick ")), kKeywordsRootKind,
       Record("<keywords>", {"Drums", "Acoustic"}, "Kick", SFourCharCode("keyw"))},
      {"top keyword", SFileRecordFromKeyword(TString("Bass")), kKeywordsRootKind,
       Record("<keywords>", {}, "Bass", SFourCharCode("keyw"))},
      {"pack", SFileRecordFromPack([] {
         // The pack record takes its file type from the pack.
         TPackData pack;
         pack.mName = TString("Core Library");
         pack.mFileType = SFourCharCode("apck");
         return pack;
       }()),
       kPacksRootKind, Record("<packs>", {}, "Core Library", SFourCharCode("apck"))},
  };
  // Record() leaves mRootKind at its default, so the expected kind is copied in before the
  // comparison.
  for (const auto& c : cases) {
    TFileRecord expected = c.expected;
    expected.mRootKind = c.kind;
    EXPECT_EQ(Describe(c.actual), Describe(expected)) << c.what;
  }
}

// Name falls back from the file name to the last folder and then to the root name: "c.wav", then
// "b", then "/".
TEST(FileRecordTest, NameIsTheFileTheLastFolderOrTheRoot) {
  EXPECT_EQ(Record("/", {"a", "b"}, "c.wav").Name(), TString("c.wav"));
  EXPECT_EQ(Record("/", {"a", "b"}, "", kNoFileTypeCode, true).Name(), TString("b"));
  EXPECT_EQ(Record("/", {}, "", kNoFileTypeCode, true).Name(), TString("/"));
  EXPECT_EQ(TFileRecord().RootName(), TString());
}

// The folder path leaves out the file name, and the text of a drive-rooted record is joined with
// backslashes.
TEST(FileRecordTest, PathsAndTextsRebuiltFromRecords) {
  EXPECT_EQ(SFolderPathOfFileRecord(Record("/", {"a", "b"}, "c.wav")).string(), "/a/b");
  EXPECT_EQ(SFolderPathOfFileRecord(SFileRecordFromDisk(fs::path("\\a\\b\\c.wav"), 0)).string(),
            "/a/b");
  // A root record with no folders gives "/" itself.
  EXPECT_EQ(SFolderPathOfFileRecord(Record("/", {}, "", kNoFileTypeCode, true)).string(), "/");
  EXPECT_EQ(Utf8(SFileRecordText(Record("C:\\", {"a", "b"}, "c.wav"))), "C:\\a\\b\\c.wav");

  // Without the disk check the record's own values come back.
  const TFilePathInfo info =
      SFilePathInfoFromRecord(Record("/", {"no", "such"}, "c.wav", kWaveCode, false, 7, 9), false);
  // With the disk check off, the record's date 7 and size 9 come back, and kWaveCode maps back to
  // the registry number kWaveType.
  EXPECT_EQ(info.mPath.string(), "/no/such/c.wav");
  EXPECT_EQ(info.mModDate, 7);
  EXPECT_EQ(info.mSize, 9u);
  EXPECT_EQ(info.mFileType, kWaveType);

  TFileRecord keyword = SFileRecordFromKeyword(TString("Bass"));
  // A keyword record has no place on disk, so no path comes back.
  EXPECT_TRUE(SFilePathInfoFromRecord(keyword, false).mPath.empty());
}

// With the disk check on, the item must exist and its folder flag must match the record; the date
// and size then come from disk.
TEST_F(DiskRecordTest, DiskCheckWantsAnItemOfTheRecordsKind) {
  const TFileRecord file = SFileRecordFromDisk(fs::path(Disk("a/b/c.wav")), kWaveType);
  const TFilePathInfo info = SFilePathInfoFromRecord(file, true);
  EXPECT_EQ(info.mPath.compare(fs::path(Disk("a/b/c.wav"))), 0) << info.mPath.string();
  EXPECT_EQ(info.mModDate, kFileDate);
  EXPECT_EQ(info.mSize, 5u);
  EXPECT_EQ(info.mFileType, kWaveType);
  EXPECT_TRUE(SFileRecordExistsOnDisk(file));

  const TFileRecord folder = SFileRecordFromDisk(fs::path(Disk("a/b/d")), 71);
  EXPECT_TRUE(SFileRecordExistsOnDisk(folder));
  EXPECT_FALSE(SFilePathInfoFromRecord(folder, true).mPath.empty());

  // Flipping mIsFolder makes each record name an item of the other kind: the file as a folder, and
  // the folder as a file.
  TFileRecord fileAsFolder = file;
  fileAsFolder.mIsFolder = true;
  TFileRecord folderAsFile = folder;
  folderAsFile.mIsFolder = false;
  const TFileRecord missing = SFileRecordFromDisk(fs::path(Disk("a/gone.wav")), kWaveType);
  // Each of these, like the missing file, gives an empty path and is reported as not on disk.
  for (const TFileRecord& wrong : {fileAsFolder, folderAsFile, missing}) {
    EXPECT_TRUE(SFilePathInfoFromRecord(wrong, true).mPath.empty()) << Describe(wrong);
    EXPECT_FALSE(SFileRecordExistsOnDisk(wrong)) << Describe(wrong);
  }
}

// Readers over literal rows on an in-memory connection.
class RowReaderTest : public ::testing::Test {
protected:
  // SetInMemory is called before Open so the connection opens in memory, empty, with no file
  // behind it.
  RowReaderTest() : mDatabase(TDatabase::SCreateConnection(TSqliteApi::SCreate())) {
    mDatabase->SetInMemory();
    mDatabase->Open();
  }

  // A failed prepare is recorded along with its SQL, but the null statement is still returned to
  // the caller.
  TRefPtr<TDbStatement> Query(const std::string& sql) {
    TRefPtr<TDbStatement> statement = mDatabase->Prepare(sql.c_str());
    EXPECT_TRUE(statement) << sql;
    return statement;
  }
  // sqlite3_stmt_busy is nonzero while a statement has been stepped but neither run to completion
  // nor reset, so false after a read shows the reader reset its statement. The cast expects a
  // statement from this SQLite connection.
  static bool IsBusy(TDbStatement& statement) {
    return sqlite3_stmt_busy(static_cast<LDbStatement&>(statement).GetHandle()) != 0;
  }

  TRefPtr<TDatabase> mDatabase;
};

// name, file_id, mod_date, file_size, file_type, subtype, use_count,
// place_id, placeName, colors, device_type, device_id, device_arch,
// edit_source, edit_date, flags, fe_version, distance, short name,
// direct_match.
const std::string kFileDataRows =
    "SELECT 'kick.wav', 11, 1000, 5000000000, " + Code("wav-") +
    ", 7, 3, 100, 'Library', 5, 1, 'device:quorvan:instr:x', 9, 'cloud', 2000, 1027, 15, 0.5,"
    " 'Wave', 1"
    " UNION ALL SELECT 'b', 12, 0, 0, 0, 0, 0, 0, NULL, 1, 0, NULL, 0, NULL, 0, 256, 14, 0,"
    " '', 0"
    " UNION ALL SELECT 'c', 13, 0, 0, 0, 0, 0, 0, NULL, 0, 0, NULL, 0, NULL, 0, 1024, 14, 0,"
    " '', 2";

// Each column of the 20-column file-data row is checked against its field, and the rows are
// checked in row order.
TEST_F(RowReaderTest, FileDataRowsInRowOrder) {
  TRefPtr<TDbStatement> statement = Query(kFileDataRows);
  const std::vector<TFileData> rows = SQueryToFileDataVector(statement);
  ASSERT_EQ(rows.size(), 3u);
  const TFileData& a = rows[0];
  EXPECT_EQ(a.mName, TString("kick.wav"));
  EXPECT_EQ(a.mFileId, 11);
  EXPECT_EQ(a.mModDate, 1000);
  // 5,000,000,000 does not fit in 32 bits, so the check shows the size is read as a 64-bit value.
  EXPECT_EQ(a.mSize, 5'000'000'000);
  EXPECT_EQ(a.mFileType, kWaveCode);
  EXPECT_EQ(a.mSubtype, 7u);
  EXPECT_EQ(a.mUseCount, 3);
  EXPECT_EQ(a.mPlaceId, 100);
  EXPECT_EQ(a.mPlaceName, TString("Library"));
  // The stored colour 5 is reported as 4: the readers give stored colours one lower, and 1 gives
  // 0.
  EXPECT_EQ(a.mColors, 4u);
  EXPECT_EQ(a.mDeviceType, 1);
  EXPECT_EQ(a.mDeviceId, TString("device:quorvan:instr:x"));
  EXPECT_EQ(a.mEditSource, TString("cloud"));
  EXPECT_EQ(a.mEditDate, 2000);
  // Row a's flag value 1027 and feature version 15 give unsynced with current features; rows b and
  // c vary these two columns.
  EXPECT_FALSE(a.mSynced);
  EXPECT_TRUE(a.mHasFeatures);
  EXPECT_TRUE(a.mFeaturesCurrent);
  // direct_match 1 is true, and row c's 2 is also true, so any nonzero value counts.
  EXPECT_TRUE(a.mDirectMatch);
  EXPECT_EQ(a.mTypeShortName, TString("Wave"));
  // File-data rows have no device-path column, so this field stays empty.
  EXPECT_TRUE(a.mDevicePath.GetLength() == 0);

  // Colour 1 is "no colour"; a stale feature version is not current.
  EXPECT_EQ(rows[1].mColors, 0u);
  EXPECT_TRUE(rows[1].mSynced);
  EXPECT_FALSE(rows[1].mHasFeatures);
  EXPECT_FALSE(rows[1].mDirectMatch);
  EXPECT_TRUE(rows[2].mHasFeatures);
  EXPECT_FALSE(rows[2].mFeaturesCurrent);
  EXPECT_TRUE(rows[2].mDirectMatch);
  EXPECT_EQ(rows[2].mName, TString("c"));
  // The reader ran the statement to its end and left it reset.
  EXPECT_FALSE(IsBusy(*statement));
}

TEST_F(RowReaderTest, FileDataReaderIsTraced) {
  struct RecorderDeleter {
    void operator()(TTraceRecorder* recorder) const { STraceDestroyRecorder(recorder); }
  };
  // The deleter releases the recorder through STraceDestroyRecorder when the test leaves its
  // scope.
  std::unique_ptr<TTraceRecorder, RecorderDeleter> recorder(STraceCreateRecorder(8));
  recorder->mActive = 1;
  TTraceContext context;
  context.mRecorder = recorder.get();
  // Events are recorded only while this context is set. Clearing it right after the call keeps
  // later code from writing to a recorder that is about to be destroyed.
  SSetTraceContext(&context);
  SQueryToFileDataVector(Query(kFileDataRows));
  SSetTraceContext(nullptr);

  std::string phases;
  for (const TTraceEvent& event : STraceCollectEvents(*recorder)) {
    EXPECT_STREQ(event.mGroup, "FileSystem");
    EXPECT_STREQ(event.mName, "SQueryToFileDataVector");
    phases += static_cast<char>(event.mPhase);
  }
  // 'B' then 'E' means one span around the whole read, and no other events.
  EXPECT_EQ(phases, "BE");
}

// The plug-in reader sets the type to 'plug' whatever the row holds, and leaves subtype, date and
// direct match at 0 or false.
TEST_F(RowReaderTest, PluginRowsShowAsPlugins) {
  // file_id, name, file_type, place_id, place name, device path, device_id,
  // device_arch, colors, use_count, type short name.
  const std::vector<TFileData> rows = SQueryToPluginDataVector(
      Query("SELECT 5, 'Synth', " + Code("wav-") +
            ", 7, 'Plugins', 'VST3::Vendor', 'device:vst3:instr:s', 64, 9, 4, 'VST3'"));
  ASSERT_EQ(rows.size(), 1u);
  const TFileData& p = rows[0];
  EXPECT_EQ(p.mFileId, 5);
  EXPECT_EQ(p.mName, TString("Synth"));
  EXPECT_EQ(p.mFileType, SFourCharCode("plug"));
  EXPECT_EQ(p.mSubtype, 0u);
  EXPECT_EQ(p.mPlaceId, 7);
  EXPECT_EQ(p.mPlaceName, TString("Plugins"));
  EXPECT_EQ(p.mDevicePath, TString("VST3::Vendor"));
  EXPECT_EQ(p.mDeviceId, TString("device:vst3:instr:s"));
  // The stored colour 9 comes back as 8.
  EXPECT_EQ(p.mColors, 8u);
  EXPECT_EQ(p.mUseCount, 4);
  EXPECT_EQ(p.mTypeShortName, TString("VST3"));
  EXPECT_EQ(p.mModDate, 0);
  EXPECT_FALSE(p.mDirectMatch);
}

// The module and domain paths keep their non-ASCII UTF-8 bytes intact when held as fs::path.
TEST_F(RowReaderTest, PluginScanRows) {
  // plugin_id, module_id, module path, domain relpath, name, vendor,
  // scanstate, version, sdk_version, dev_identifier, enabled, domain id,
  // flags, processor.
  const std::vector<TPluginData> rows = SQueryToPluginScanDataVector(
      Query("SELECT 3, 4, '/usr/lib/vst3/S\xc3\xa9.vst3', 'S\xc3\xa9.vst3', 'Synth', 'Vendor', 2,"
            " '1.0', '3.7', 'id', 1, 'dom', 8, 16"));
  ASSERT_EQ(rows.size(), 1u);
  const TPluginData& p = rows[0];
  EXPECT_EQ(p.mPluginId, 3);
  EXPECT_EQ(p.mModuleId, 4);
  EXPECT_EQ(p.mModulePath.string(), "/usr/lib/vst3/S\xc3\xa9.vst3");
  EXPECT_EQ(p.mDomainRelativePath.string(), "S\xc3\xa9.vst3");
  EXPECT_EQ(p.mName, TString("Synth"));
  EXPECT_EQ(p.mVendor, TString("Vendor"));
  EXPECT_EQ(p.mScanState, 2u);
  EXPECT_EQ(p.mVersion, TString("1.0"));
  EXPECT_EQ(p.mSdkVersion, TString("3.7"));
  EXPECT_EQ(p.mDeviceIdentifier, TString("id"));
  EXPECT_TRUE(p.mEnabled);
  EXPECT_EQ(p.mDomainId, TString("dom"));
  EXPECT_EQ(p.mFlags, 8u);
  EXPECT_EQ(p.mProcessor, 16u);
}

// A row of file_id, name, key, int_value, str_value, file_type ('apck'),
// direct_match (odd ids); no key stands for a pack without metadata.
std::string PackRow(int id, const char* name, std::string key, long long intValue,
                    const char* strValue) {
  // Values are pasted into the SQL text, so the names and strings given here hold no apostrophe.
  // An empty key or a null string becomes NULL, and id % 2 makes odd ids direct matches.
  return "SELECT " + std::to_string(id) + ", '" + name + "', " + (key.empty() ? "NULL" : key) +
         ", " + std::to_string(intValue) + ", " +
         (strValue ? "'" + std::string(strValue) + "'" : "NULL") + ", " + Code("apck") + ", " +
         std::to_string(id % 2);
}

// Joins the SELECTs with UNION ALL, which keeps duplicate rows; an empty list gives empty SQL.
std::string Rows(const std::vector<std::string>& rows) {
  std::string sql;
  for (const std::string& row : rows)
    sql += (sql.empty() ? "" : " UNION ALL ") + row;
  return sql;
}

// Metadata rows are gathered into one TPackData per file_id. Each key fills one field, a repeated
// key keeps the later value ("1.1"), and the Keyw row fills none of the fields checked here.
TEST_F(RowReaderTest, OneRecordPerPackFromItsMetadataRows) {
  const std::vector<TPackData> packs = SQueryToPackDataVector(Query(Rows({
      PackRow(1, "core", Code("PaNm"), 0, "Core Library"),
      PackRow(1, "core", Code("PaVn"), 0, "Maker"),
      PackRow(1, "core", Code("PaId"), 0, "id/1"),
      PackRow(1, "core", Code("Anno"), 0, "Notes"),
      PackRow(1, "core", Code("PaVr"), 0, "1.0"),
      PackRow(1, "core", Code("PaVr"), 0, "1.1"),
      PackRow(1, "core", Code("PaDS"), 1234567890123, nullptr),
      PackRow(1, "core", Code("PaIS"), 42, nullptr),
      PackRow(1, "core", Code("PaDU"), 0, "https://dl.example/core.zip"),
      PackRow(1, "core", Code("PaPU"), 0, "https://www.example/core#info"),
      PackRow(1, "core", Code("Keyw"), 0, "ignored"),
      PackRow(2, "bare", "", 0, nullptr),
  })));
  ASSERT_EQ(packs.size(), 2u);
  // Pack order is not relied on; each record is picked by its id.
  const TPackData& core = packs[0].mFileId == 1 ? packs[0] : packs[1];
  const TPackData& bare = packs[0].mFileId == 1 ? packs[1] : packs[0];
  EXPECT_EQ(core.mName, TString("Core Library"));
  EXPECT_EQ(core.mVendor, TString("Maker"));
  EXPECT_EQ(core.mPackId, TString("id/1"));
  EXPECT_EQ(core.mAnnotation, TString("Notes"));
  EXPECT_EQ(core.mVersion, TString("1.1"));
  // A 13-digit size shows the integer column is read as 64 bits.
  EXPECT_EQ(core.mDownloadSize, 1234567890123);
  EXPECT_EQ(core.mInstallationSize, 42);
  // URLs are compared through SUrisEqual, which UriComparisonTest covers.
  EXPECT_TRUE(SUrisEqual(core.mDownloadUrl, TUri(TString("https://dl.example/core.zip"))));
  EXPECT_TRUE(SUrisEqual(core.mPageUrl, TUri(TString("https://www.example/core#info"))));
  EXPECT_EQ(core.mFileType, SFourCharCode("apck"));
  EXPECT_TRUE(core.mDirectMatch);

  // A pack with a NULL key still appears, named from the name column, with its metadata left
  // empty.
  EXPECT_EQ(bare.mName, TString("bare"));
  EXPECT_EQ(bare.mPackId, TString());
  EXPECT_EQ(bare.mDownloadSize, 0);
  EXPECT_FALSE(bare.mDirectMatch);
}

// A URL that cannot be parsed makes the whole list throw TException, and the statement is still
// reset.
TEST_F(RowReaderTest, AnUnparsableUrlFailsThePackList) {
  TRefPtr<TDbStatement> statement = Query(Rows({
      PackRow(1, "core", Code("PaNm"), 0, "Core"),
      PackRow(1, "core", Code("PaDU"), 0, ":no-scheme"),
  }));
  EXPECT_THROW(SQueryToPackDataVector(statement), TException);
  EXPECT_FALSE(IsBusy(*statement));
}

TEST(UriComparisonTest, ComparesTheParsedParts) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"https://h.example/p?q=1#f", "https://h.example/p?q=1#f", true},
      {"https://h.example/p?q=1#f", "https://h.example/p?q=2#f", false},
      {"https://h.example/p#f", "https://h.example/p#g", false},
      {"https://h.example/p", "https://g.example/p", false},
      {"https://h.example/p", "http://h.example/p", false},
      {"file:///p", "file:/p", false},
  };
  for (const auto& c : cases) {
    const TUri a{TString(c.a)};
    EXPECT_EQ(SUrisEqual(a, TUri(TString(c.b))), c.equal) << c.a << " " << c.b;
    // Copies drop the cached query pairs; they still compare equal.
    EXPECT_TRUE(SUrisEqual(TUri(a), a)) << c.a;
  }
}

// Rows are grouped by file_id, not by adjacency, so the id-2 row after id 3 joins the first item.
// An item's fields come from the first row of its id, and later rows only add keywords: Keyw text
// goes to mKeywords and UKey text to mUserKeywords, duplicates merge, empty text is dropped, and
// Anno adds nothing.
TEST_F(RowReaderTest, ExportRowsCollectKeywordsPerItem) {
  // file_id, parent_id, file_type, name, colors, keyword text, key.
  const std::string keyw = Code("Keyw");
  const std::string rows = Rows({
      "SELECT 2, 1, " + Code("wav-") + ", 'k\xc3\xa9.wav', 7, 'Drums|Kick', " + keyw,
      "SELECT 2, 1, 0, 'x', 0, 'Drums|Kick', " + keyw,
      "SELECT 2, 1, 0, 'x', 0, 'Mine', " + Code("UKey"),
      "SELECT 3, 1, 0, 'plain', 1, '', " + keyw,
      "SELECT 2, 1, 0, 'x', 0, 'Other', " + Code("Anno"),
  });
  const std::vector<TExportData> items = SQueryToExportDataVector(Query(rows));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].mFileId, 2);
  EXPECT_EQ(items[0].mParentId, 1);
  EXPECT_EQ(items[0].mFileType, kWaveCode);
  EXPECT_EQ(items[0].mName, "k\xc3\xa9.wav");
  EXPECT_EQ(items[0].mColors, 6u);
  // These rows have no place or folder-kind column, so the values 0 and -1 remain.
  EXPECT_EQ(items[0].mPlaceId, 0);
  EXPECT_EQ(items[0].mFolderKind, -1);
  EXPECT_EQ(items[0].mKeywords, std::set<TString>{TString("Drums|Kick")});
  EXPECT_EQ(items[0].mUserKeywords, std::set<TString>{TString("Mine")});
  EXPECT_EQ(items[1].mFileId, 3);
  EXPECT_TRUE(items[1].mKeywords.empty());
  EXPECT_EQ(items[1].mColors, 0u);
}

// SQueryToExportData reads only the current row, so the caller steps first and resets afterwards.
// Its columns are file_id, parent_id, file_type, place_id, folder kind, name and colors.
TEST_F(RowReaderTest, ExportDataOfOneRowThenItsKeywords) {
  TRefPtr<TDbStatement> row = Query("SELECT 4, 2, " + Code("fldr") + ", 9, 2, 'Folder', 3");
  ASSERT_TRUE(row->Step());
  TExportData item = SQueryToExportData(*row);
  row->Reset();
  EXPECT_EQ(item.mFileId, 4);
  EXPECT_EQ(item.mParentId, 2);
  EXPECT_EQ(item.mFileType, SFourCharCode("fldr"));
  EXPECT_EQ(item.mPlaceId, 9);
  EXPECT_EQ(item.mFolderKind, 2);
  EXPECT_EQ(item.mName, "Folder");
  EXPECT_EQ(item.mColors, 2u);

  // Keyword rows are text, then key: the second "A" merges with the first, the empty text is
  // dropped, and the UKey row goes to the user set.
  SQueryToExportKeywords(
      Query(Rows({"SELECT 'A', " + Code("Keyw"), "SELECT '', " + Code("Keyw"),
                  "SELECT 'U', " + Code("UKey"), "SELECT 'A', " + Code("Keyw")})),
      item);
  EXPECT_EQ(item.mKeywords, std::set<TString>{TString("A")});
  EXPECT_EQ(item.mUserKeywords, std::set<TString>{TString("U")});
}

// Ids keep their row order and are not sorted.
TEST_F(RowReaderTest, IdsUserDataAndColourTriples) {
  EXPECT_EQ(SQueryToFileIdVector(Query("SELECT 3 UNION ALL SELECT 1 UNION ALL SELECT 2")),
            (std::vector<std::int32_t>{3, 1, 2}));

  TUserData data;
  data.mPath = fs::path("/kept");
  data.mUseCount = 99;
  // With no row, the reader returns false and leaves data untouched, the kept path included.
  EXPECT_FALSE(SQueryToUserData(Query("SELECT 1, 2, 3 WHERE 0"), data));
  EXPECT_EQ(data.mUseCount, 99u);
  EXPECT_EQ(data.mPath.string(), "/kept");
  TRefPtr<TDbStatement> user = Query("SELECT 7, 12, 5 UNION ALL SELECT 8, 1, 1");
  // Only the first row is read: use count 12, colour 5 as 4, and the path cleared. The second row
  // is never used, yet the statement is left reset.
  EXPECT_TRUE(SQueryToUserData(user, data));
  EXPECT_EQ(data.mUseCount, 12u);
  EXPECT_EQ(data.mColors, 4u);
  EXPECT_TRUE(data.mPath.empty());
  EXPECT_FALSE(IsBusy(*user));

  // A triple's middle column is the colour, reported one lower (3 gives 2); the third value keeps
  // its sign.
  const std::vector<TColorTriple> triples =
      SQueryToColorTripleVector(Query("SELECT 1, 3, -1 UNION ALL SELECT 2, 1, 0"));
  ASSERT_EQ(triples.size(), 2u);
  EXPECT_EQ(triples[0].mFirst, 1);
  EXPECT_EQ(triples[0].mColors, 2u);
  EXPECT_EQ(triples[0].mThird, -1);
  EXPECT_EQ(triples[1].mColors, 0u);
}

// Each reader throws TException on a null statement and on a row one column short, and in the
// second case leaves the statement reset.
TEST_F(RowReaderTest, ShortRowsAndMissingStatementsThrowAndLeaveTheStatementReset) {
  using TRead = std::function<void(TRefPtr<TDbStatement>)>;
  TExportData item;
  TUserData user;
  const struct {
    const char* reader;
    int columns;
    TRead read;
  } cases[] = {
      {"file data", 20, [](auto s) { SQueryToFileDataVector(s); }},
      {"plug-in data", 11, [](auto s) { SQueryToPluginDataVector(s); }},
      {"plug-in scan data", 14, [](auto s) { SQueryToPluginScanDataVector(s); }},
      {"pack data", 7, [](auto s) { SQueryToPackDataVector(s); }},
      {"export data", 7, [](auto s) { SQueryToExportDataVector(s); }},
      {"export keywords", 2, [&item](auto s) { SQueryToExportKeywords(s, item); }},
      {"file ids", 1, [](auto s) { SQueryToFileIdVector(s); }},
      {"user data", 3, [&user](auto s) { SQueryToUserData(s, user); }},
      {"colour triples", 3, [](auto s) { SQueryToColorTripleVector(s); }},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(c.read(TRefPtr<TDbStatement>()), TException) << c.reader;
    if (c.columns == 1)
      continue; // no row has fewer columns
    // Builds a row of columns - 1 values: for pack data, 7 gives "SELECT 1" plus five more, six
    // columns in all.
    std::string sql = "SELECT 1";
    for (int i = 2; i < c.columns; ++i)
      sql += ", 1";
    TRefPtr<TDbStatement> statement = Query(sql);
    EXPECT_THROW(c.read(statement), TException) << c.reader;
    EXPECT_FALSE(IsBusy(*statement)) << c.reader;
  }
  // SQueryToExportData takes a stepped statement and not a pointer, so only the short row is
  // checked for it.
  TRefPtr<TDbStatement> noColumns = Query("SELECT 1");
  ASSERT_TRUE(noColumns->Step());
  EXPECT_THROW(SQueryToExportData(*noColumns), TException);
}

// Categories 1, 2 and 4 have names, while 3, 0 and -1 give empty text. A name maps back only when
// spelled exactly; lowercase or empty text gives 0.
TEST(DeviceCategoryTest, NamesOfCategories) {
  const struct {
    std::int32_t category;
    const char* name;
    const char* zolName;
  } cases[] = {
      {1, "Instrument", "Zol Instrument"},
      {2, "Audio Effect", "Zol Audio Effect"},
      {4, "Midi Effect", "Zol MIDI Effect"},
      {3, "", ""},
      {0, "", ""},
      {-1, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(SDeviceCategoryName(c.category)), c.name) << c.category;
    EXPECT_EQ(Utf8(SZolDeviceCategoryName(c.category)), c.zolName) << c.category;
    // Empty names are not mapped back, because several categories share them.
    if (*c.name) {
      EXPECT_EQ(SDeviceCategoryFromName(TString(c.name)), c.category);
    }
  }
  EXPECT_EQ(SDeviceCategoryFromName(TString("instrument")), 0);
  EXPECT_EQ(SDeviceCategoryFromName(TString()), 0);
}

// The category is read from the device id text; an unknown category or an empty id gives empty
// text.
TEST(DeviceCategoryTest, CategoryOfAPluginByItsDeviceId) {
  const struct {
    const char* deviceId;
    const char* category;
  } cases[] = {
      {"device:vst3:instr:Synth", "Instrument"},
      {"device:vst:audiofx:Delay", "Audio Effect"},
      {"device:au:midifx:Arp", "Midi Effect"},
      {"device:vst3:midifx:instr:", "Instrument"}, // the first test that matches
      {"device:vst3:undefined:x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    TPluginInfo plugin;
    plugin.mDeviceId = TString(c.deviceId);
    EXPECT_EQ(Utf8(SDeviceCategoryNameOfDeviceId(plugin)), c.category) << c.deviceId;
  }
}

// Only the three Zol category names give built-in ids; the plain "Instrument" and empty text give
// an empty id.
TEST(DeviceCategoryTest, BuiltinDevicesOfThePatchingProduct) {
  const struct {
    const char* category;
    const char* id;
  } cases[] = {
      {"Zol Instrument", "device:quorvan:instr:ZlDeviceInstrument"},
      {"Zol Audio Effect", "device:quorvan:audiofx:ZlDeviceAudioEffect"},
      {"Zol MIDI Effect", "device:quorvan:midifx:ZlDeviceMidiEffect"},
      {"Instrument", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(SBuiltinZolDeviceId(TString(c.category))), c.id) << c.category;
  }
  // This is the separator SFileRecordFromPlugin splits on in RecordsBelowTheVirtualRoots.
  EXPECT_EQ(Utf8(SPluginPathSeparator()), "::");
  // Both of these masks come back unchanged.
  EXPECT_EQ(SApplyExcludedFileKinds(0x7FFF), 0x7FFFu);
  EXPECT_EQ(SApplyExcludedFileKinds(0x38C4), 0x38C4u);
}

} // namespace
