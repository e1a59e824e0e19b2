/*
 * Tests how folders are classified and how their info records are filled. A fixture owns a
 * temporary root, and helpers build marker folders and files under it. `SFolderFileType` is run on
 * that tree twice: once with no reader and once with a `TTestReader` installed through the global
 * `sFolderInfoReader`. Further tests check `SFolderInfoFromMetadata` on four-character keys and
 * the two project folder name generators. `TearDown` nulls the global reader, so a test that
 * installs a local reader never leaves a dangling pointer for later tests.
 */
#include "quorvan/vesk_library/FolderInfo.h"

#include "Kestos/environment/TestEnv.h"
#include "Kestos/errors/TException.h"
#include "quorvan/filesystem/Operations.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

namespace {

using quorvan::filesystem::path;

// Packs the first four bytes of text into one key, first byte highest, so "ABCD" gives 0x41424344.
// Casting through uint8_t stops bytes above 0x7F from sign-extending into the upper bits. The text
// must have at least four characters.
std::uint32_t code(const char* text) {
  return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
         std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint8_t(text[3]);
}

// Fills the record from a properties file whose first line says what to set:
// "device", "pack", "templates", "fail" or "throw".
class TTestReader final : public IFolderInfoReader {
public:
  // Only the first line of the file is read. A missing or empty file leaves what empty, which
  // takes the success path with empty ids. `mCalls` lets a test count how many folders actually
  // reached the reader.
  bool ReadFolderInfo(const path& propertiesFile, TProjectFolderInfo& info) override {
    ++mCalls;
    std::string what;
    std::getline(std::ifstream(propertiesFile.string()), what);
    if (what == "throw")
      throw TException();
    if (what == "fail") {
      // Writes a value before failing, so a test can check that a failed read does not leave it in
      // the caller's record.
      info.mPackId = TString("partial");
      return false;
    }
    // Every successful read sets all four fields, so a reused record never keeps a device or pack
    // id from an earlier kind.
    info.mDeviceId = TString(what == "device" ? "device:quorvan:instr:Organ" : "");
    info.mPackId = TString(what == "pack" ? "pack.id/1" : "");
    info.mIsTemplatesFolder = what == "templates";
    info.mPackVersion = TVersion(1, 2, 3);
    return true;
  }
  int mCalls = 0;
};

class FolderInfoTest : public ::testing::Test {
protected:
  // The reader installed in a test is a local object. Without this reset, the global would point
  // at a destroyed object in every later test.
  void TearDown() override { sFolderInfoReader = nullptr; }

  path folder(const std::string& relative) {
    const path p = mRoot.GetPath() / path(relative);
    std::error_code ec;
    quorvan::filesystem::create_directories(p, ec);
    EXPECT_FALSE(ec) << relative;
    return p;
  }
  path file(const std::string& relative, const std::string& text = "") {
    const path p = mRoot.GetPath() / path(relative);
    // Strips the root and its separator to get the parent relative to the root. For root "/t" and
    // p "/t/A/x.cfg" this gives "A", which `folder` then creates. The file's parent must lie
    // strictly below the root.
    folder(p.parent_path().string().substr(mRoot.GetPath().string().size() + 1));
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // classification reads it.
    std::ofstream(p.string()) << text;
    return p;
  }
  // Creates nothing, so it can also name paths that must stay missing, such as "Missing/Backup".
  std::string at(const std::string& relative) {
    return (mRoot.GetPath() / path(relative)).string();
  }

  NTestEnv::TTempFolder mRoot{"folder-info"};
};

TEST_F(FolderInfoTest, ClassificationWithoutReader) {
  folder("Proj/Quorvan Project Info");
  folder("Proj/Backup");
  folder("Proj/backup");
  folder("Proj/Templates");
  // `ProjFile` carries the marker as a ".cfg" file and `NotProj` as a plain file without
  // extension. Only `ProjFile` is expected to classify like `Proj`.
  file("ProjFile/Quorvan Project Info.cfg");
  folder("ProjFile/Backup");
  file("NotProj/Quorvan Project Info");
  file("Half/Quorvan Folder Info/Properties.cfg");
  folder("Half/Templates");
  file("Full/Quorvan Folder Info/Properties.cfg");
  file("Full/Quorvan Folder Info/Metadata.cfg");
  folder("Full/Templates");
  folder("Full/Backup");
  folder("Plain/Backup");
  file("Proj/Loose/Backup");

  struct Case {
    std::string folder;
    std::uint32_t type;
  };
  // Trailing slashes and "." segments give the same type. Lowercase "backup" gets 71, so the name
  // match is case-sensitive. `Templates` needs both `Properties.cfg` and `Metadata.cfg` (`Half`
  // versus `Full`). `Backup` outside a marked parent gets 71, and so does `Backup` when it is a
  // file.
  const Case cases[] = {
      {at("Proj"), 72},
      {at("Proj/Backup"), 75},
      {at("Proj/Backup") + "/", 75},
      {at("Proj/./Backup"), 75},
      {at("Proj/Templates"), 76},
      {at("Proj/Templates") + "/", 76},
      {at("Proj/backup"), 71},
      {at("ProjFile"), 72},
      {at("ProjFile/Backup"), 75},
      {at("NotProj"), 71},
      {at("Half/Templates"), 71},
      {at("Full/Templates"), 76},
      {at("Full/Backup"), 71},
      {at("Plain"), 71},
      {at("Plain/Backup"), 71},
      {at("Missing/Backup"), 71},
      {at("Proj/Loose/Backup"), 71},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SFolderFileType(path(c.folder)), c.type) << c.folder;

  // The two file paths resolve independently: `Half` has its `Properties.cfg` path returned while
  // its missing `Metadata.cfg` path comes back empty.
  EXPECT_TRUE(SHasFolderInfoFiles(path(at("Full"))));
  EXPECT_FALSE(SHasFolderInfoFiles(path(at("Half"))));
  EXPECT_EQ(SPropertiesFilePath(path(at("Half"))).string(),
            at("Half/Quorvan Folder Info/Properties.cfg"));
  EXPECT_TRUE(SMetadataFilePath(path(at("Half"))).empty());
  EXPECT_FALSE(SIsProjectFolder(path()));

  // A bare name has no parent and never marks a project.
  char previous[4096];
  // The outcomes are stored and the working directory restored before any expectation, so a
  // failing check cannot leave the process-wide cwd changed for later tests. "./Proj" has "." as
  // its parent and resolves inside the root.
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(mRoot.GetPath().string().c_str()), 0);
  const bool bare = SIsProjectFolder(path("Proj"));
  const bool dotted = SIsProjectFolder(path("./Proj"));
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_FALSE(bare);
  EXPECT_TRUE(dotted);
}

TEST_F(FolderInfoTest, InstalledReaderDecidesFirst) {
  TTestReader reader;
  sFolderInfoReader = &reader;
  folder("Dev/Quorvan Project Info");
  file("Dev/Quorvan Folder Info/Properties.cfg", "device");
  file("Pack/Quorvan Folder Info/Properties.cfg", "pack");
  file("Tmpl/Quorvan Folder Info/Properties.cfg", "templates");
  folder("Fail/Quorvan Project Info");
  file("Fail/Quorvan Folder Info/Properties.cfg", "fail");
  file("Throw/Quorvan Folder Info/Properties.cfg", "throw");
  folder("NoFile");

  // `Dev` and `Fail` both have a project marker, but only `Dev`'s reader call succeeds. `Fail`
  // falls back to 72 and `Throw` to 71, so a throwing reader is caught here.
  EXPECT_EQ(SFolderFileType(path(at("Dev"))), 73u);
  EXPECT_EQ(SFolderFileType(path(at("Pack"))), 74u);
  EXPECT_EQ(SFolderFileType(path(at("Tmpl"))), 76u);
  EXPECT_EQ(SFolderFileType(path(at("Fail"))), 72u);
  EXPECT_EQ(SFolderFileType(path(at("Throw"))), 71u);
  EXPECT_EQ(SFolderFileType(path(at("NoFile"))), 71u);
  // Five calls: `Dev`, `Pack`, `Tmpl`, `Fail` and `Throw`. `NoFile` has no `Properties.cfg`, so
  // the reader is never asked.
  EXPECT_EQ(reader.mCalls, 5);

  TProjectFolderInfo info;
  info.mSourceVendor = TString("kept");
  // Failed reads leave fields the reader never touched ("kept") and do not keep the partial pack
  // id from "fail".
  EXPECT_FALSE(SReadFolderInfo(path(at("Fail")), info));
  EXPECT_FALSE(SReadFolderInfo(path(at("Throw")), info));
  EXPECT_FALSE(SReadFolderInfo(path(at("NoFile")), info));
  EXPECT_EQ(info.mSourceVendor.ToUtf8String(), "kept");
  EXPECT_EQ(info.mPackId.GetLength(), 0);
  // A successful read replaces the whole record, which is why the vendor that survived the
  // failures is empty afterwards.
  ASSERT_TRUE(SReadFolderInfo(path(at("Pack")), info));
  EXPECT_EQ(info.mPackId.ToUtf8String(), "pack.id/1");
  EXPECT_EQ(info.mPackVersion.Compare(TVersion(1, 2, 3)), 0);
  EXPECT_EQ(info.mSourceVendor.GetLength(), 0);

  sFolderInfoReader = nullptr;
  // With no reader, an existing `Properties.cfg` is not enough: the read fails and `Dev` falls
  // back to its project marker.
  EXPECT_FALSE(SReadFolderInfo(path(at("Pack")), info));
  EXPECT_EQ(SFolderFileType(path(at("Dev"))), 72u);
  TProjectFolderInfo templates;
  templates.mIsTemplatesFolder = true;
  // A record marked as templates yields 76 even for a folder that would otherwise classify as 72.
  EXPECT_EQ(SFolderFileTypeFromInfo(path(at("Dev")), templates), 76u);
}

TEST(FolderInfoFromMetadata, KeysToFields) {
  using quorvan::vesk_library::Metadata;
  Metadata metadata;
  EXPECT_FALSE(SHasFolderInfoKeys(metadata));
  metadata.addValue<std::int64_t>(code("FoPr"), 0);
  metadata.addValue<std::int64_t>(code("FoPr"), 5);
  metadata.addValue<std::int64_t>(code("FoHC"), -1);
  metadata.addValue<std::int64_t>(code("FoBt"), 1);
  metadata.addValue<std::string>(code("FoDv"), "device:quorvan:instr:Organ");
  metadata.addValue<std::string>(code("FoDE"), "equivalent");
  metadata.addValue<std::string>(code("DvTy"), "Instrument");
  metadata.addValue<std::string>(code("PaNm"), "B");
  metadata.addValue<std::string>(code("PaNm"), "A");
  metadata.addValue<std::string>(code("PaVr"), "10.2");
  metadata.addValue<std::string>(code("PaVn"), "V\xC3\xA9");
  EXPECT_TRUE(SHasFolderInfoKeys(metadata));

  // "A" wins although "B" was added first. The integer keys map to booleans, so -1 and 1 both
  // count as set. "10.2" parses with a zero patch number.
  TProjectFolderInfo info = SFolderInfoFromMetadata(metadata);
  EXPECT_FALSE(info.mIsProtectedFolder); // the smallest value decides
  EXPECT_TRUE(info.mHiddenInBrowse);
  EXPECT_FALSE(info.mIsTemplatesFolder);
  EXPECT_TRUE(info.mBuiltinContent);
  EXPECT_EQ(info.mDeviceId.ToUtf8String(), "device:quorvan:instr:Organ");
  EXPECT_EQ(info.mDeviceFolderEquivalent.ToUtf8String(), "equivalent");
  EXPECT_EQ(info.mDeviceType.ToUtf8String(), "Instrument");
  EXPECT_EQ(info.mPackId.GetLength(), 0);
  EXPECT_EQ(info.mPackDisplayName.ToUtf8String(), "A");
  EXPECT_EQ(info.mPackVersion.Compare(TVersion(10, 2, 0)), 0);
  EXPECT_EQ(info.mSourceVendor.ToUtf8String(), "V\xC3\xA9");

  metadata.addValue<std::string>(code("DvId"), "device:vst:instr:X");
  // An explicit DvId key takes precedence over the FoDv device id.
  EXPECT_EQ(SFolderInfoFromMetadata(metadata).mDeviceId.ToUtf8String(), "device:vst:instr:X");

  // Each of these four keys alone makes the metadata count, even with a zero or empty value.
  for (const char* key : {"FoDv", "FoPr", "FoTp", "PaId"}) {
    Metadata one;
    if (std::string(key) == "FoPr" || std::string(key) == "FoTp")
      one.addValue<std::int64_t>(code(key), 0);
    else
      one.addValue<std::string>(code(key), "");
    EXPECT_TRUE(SHasFolderInfoKeys(one)) << key;
  }
  Metadata other;
  other.addValue<std::int64_t>(code("FoHC"), 1);
  other.addValue<std::string>(code("DvId"), "x");
  // FoHC and DvId are read into the record but do not count as folder info keys.
  EXPECT_FALSE(SHasFolderInfoKeys(other));
}

TEST(ProjectFolderNames, CandidatesByAttempt) {
  struct Case {
    const char* base;
    int attempt;
    const char* expected;
  };
  const Case cases[] = {
      {"My Song", 0, "My Song Project"},
      {"My Song", -3, "My Song Project"},
      {"My Song", 2, "My Song-2 Project"},
      {"Demo Project", 0, "Demo Project"},
      {"Demo Project", 1, "Demo Project-1 Project"},
      {"Songs/My Song", 0, "Songs/My Song Project"},
      {"Songs\\My Song", 0, "Songs/My Song Project"},
      {"Songs/./My Song", 0, "Songs/My Song Project"},
      {"a/../b", 0, "b Project"},
      // Names that would leave the folder they are tried in become one safe
      // name.
      {"../../x", 0, "_._.._x Project"},
      {"a/../../x", 1, "a_.._.._x-1 Project"},
      {"/etc/x", 0, "_etc_x Project"},
      {"\\x", 0, "_x Project"},
  };
  for (const Case& c : cases) {
    // Attempts at or below zero give the bare name. A positive attempt n inserts "-n" before "
    // Project", even when the base already ends in " Project". Backslashes become slashes, "."
    // segments drop, and "a/../b" collapses to "b".
    const path candidate = SProjectFolderNameGenerator(path(c.base))(c.attempt);
    EXPECT_EQ(candidate.string(), c.expected) << c.base << " " << c.attempt;
    EXPECT_FALSE(candidate.is_absolute()) << c.base;
  }

  const TProjectFolderNameGenerator temp = STempProjectFolderNameGenerator();
  const std::regex shape(R"(\d{4}-\d\d-\d\d \d{6} Temp(-2)? Project)");
  EXPECT_TRUE(std::regex_match(temp(0).string(), shape)) << temp(0).string();
  EXPECT_TRUE(std::regex_match(temp(2).string(), shape)) << temp(2).string();
  // The first 22 characters are "YYYY-MM-DD HHMMSS Temp". The check expects both calls to carry
  // the same stamp and to differ only in the attempt suffix.
  EXPECT_EQ(temp(2).string(), temp(0).string().substr(0, 22) + "-2 Project");
}

} // namespace
