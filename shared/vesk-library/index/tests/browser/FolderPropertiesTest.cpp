// The browser's folder properties: the folder metadata made from folder
// information, the folder information with the library database as cache,
// and the refresh of a folder's row through the folder reader.

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/vesk_library/BuiltinDevices.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/MetadataReaders.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::AddChange;
using quorvan::vesk_library::DeleteAllForChange;
using quorvan::vesk_library::Metadata;
using quorvan::vesk_library::MetadataUpdate;

namespace {

// Reads the four bytes from the high byte down, so a code whose bytes are 'f','l','d','r' becomes
// "fldr".
std::string CodeText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text += static_cast<char>((code >> shift) & 0xFF);
  return text;
}

// "-Key" for a cleared key, "+Key=v1,v2" for added values.
std::set<std::string> Changes(const MetadataUpdate& update) {
  // The result is a set, so the order of changes and any repeated change cannot affect a
  // comparison.
  std::set<std::string> changes;
  for (const auto& change : update.mChanges) {
    if (const auto* all = quorvan::estd::get_if<DeleteAllForChange>(&change)) {
      changes.insert("-" + CodeText(all->mKey));
    } else if (const auto* add = quorvan::estd::get_if<AddChange>(&change)) {
      // Values are joined with commas, text values first and then numbers. The trailing comma is
      // removed afterwards, so {"a","b"} gives "+Key=a,b". With no values, pop_back removes the
      // '=' and leaves "+Key".
      std::string text = "+" + CodeText(add->mKey) + "=";
      if (const auto* texts = quorvan::estd::get_if<std::set<std::string>>(&add->mValues))
        for (const std::string& value : *texts)
          text += value + ",";
      if (const auto* numbers = quorvan::estd::get_if<std::set<std::int64_t>>(&add->mValues))
        for (std::int64_t value : *numbers)
          text += std::to_string(value) + ",";
      text.pop_back();
      changes.insert(text);
    } else {
      // Any other kind of change shows up as "?", which no expected set contains.
      changes.insert("?");
    }
  }
  return changes;
}

std::string BuiltinDeviceId(const char* className) {
  // Builds the same id the browser derives for a built-in device from its class name, so the cases
  // can compare against it.
  return std::string(SBuiltinDeviceId(SMakeBuiltinDeviceKey(TString(className))).str());
}

// Answers the pack id it was made with and counts its reads.
class TPackReader : public IFolderInfoReader {
public:
  // Ignores the path and always succeeds. The count tells a read from disk apart from an answer
  // taken from the database.
  bool ReadFolderInfo(const fs::path&, TProjectFolderInfo& info) override {
    ++mReads;
    info.mPackId = TString("disk.pack");
    return true;
  }
  int mReads = 0;
};

// Installs the reader for one test.
class TScopedFolderInfoReader {
public:
  explicit TScopedFolderInfoReader(IFolderInfoReader* reader) { sFolderInfoReader = reader; }
  // Resetting the global to null keeps it from pointing at a reader on the stack after the test
  // ends.
  ~TScopedFolderInfoReader() { sFolderInfoReader = nullptr; }
};

// The folder reader for one test; the other tests of this program see
// no reader.
class TScopedFolderReaders {
public:
  TScopedFolderReaders() { SRegisterFolderMetadataReader(); }
  ~TScopedFolderReaders() {
    // Clears the reader for each file type from 71 to 76, so later tests in this program find no
    // reader.
    for (std::int32_t fileType = 71; fileType <= 76; ++fileType)
      SRegisterMetadataReader(nullptr, fileType);
  }
};

class FolderPropertiesTest : public ::testing::Test {
protected:
  fs::path At(const std::string& relative) const { return fs::path(mFolder.At(relative)); }

  quorvan::testing::TempFolder mFolder{"folder-properties"};
  // The browser starts with no database. Each test opens one only where the behaviour under test
  // needs it.
  TRefPtr<LFileSystem> mFileSystem{new LFileSystem()};
};

// In every case the update clears the eight keys below. A field that is set adds its value next to
// its clear, and the version stays empty. The folder's type code comes from its contents and the
// info: a plain folder gives "fldr", one holding "Quorvan Project Info" gives "pfld", a pack id
// gives "lfld", and the flags case gives "tmpl".
TEST_F(FolderPropertiesTest, MakeFolderMetadataUpdate) {
  mFolder.MakeFolder("plain");
  mFolder.MakeFolder("song/Quorvan Project Info");
  const std::set<std::string> kClearedWithoutPack = {"-FoPr", "-FoTp", "-PaId", "-PaVr",
                                                     "-PaNm", "-FoHC", "-FoBt", "-PaVn"};
  struct Case {
    const char* what;
    const char* folder;
    TProjectFolderInfo info;
    std::set<std::string> changes;
    const char* code;
  };
  // Lets each case build a filled record in place, since TProjectFolderInfo is filled field by
  // field.
  auto info = [](auto fill) {
    TProjectFolderInfo made;
    fill(made);
    return made;
  };
  const Case cases[] = {
      {"empty record clears the eight keys", "plain", {}, kClearedWithoutPack, "fldr"},
      {"empty record in a project folder", "song", {}, kClearedWithoutPack, "pfld"},
      {"pack id and version 1.2.0",
       "plain",
       info([](TProjectFolderInfo& i) {
         i.mPackId = TString("com.example.pack");
         // A version is written as its three parts with dots, so 1, 2, 0 becomes "1.2.0".
         i.mPackVersion = TVersion(1, 2, 0);
       }),
       {"-FoPr", "-FoTp", "-PaId", "+PaId=com.example.pack", "-PaVr", "+PaVr=1.2.0", "-PaNm",
        "-FoHC", "-FoBt", "-PaVn"},
       "lfld"},
      {"a negative part is not zero",
       "plain",
       info([](TProjectFolderInfo& i) { i.mPackVersion = TVersion(0, 0, -1); }),
       {"-FoPr", "-FoTp", "-PaId", "-PaVr", "+PaVr=0.0.-1", "-PaNm", "-FoHC", "-FoBt", "-PaVn"},
       "fldr"},
      {"flags and texts set",
       "plain",
       info([](TProjectFolderInfo& i) {
         // Each true flag is written as "1". FoDE and DvTy appear only when their texts are set;
         // the empty cases neither clear nor add them.
         i.mIsProtectedFolder = i.mHiddenInBrowse = i.mIsTemplatesFolder = i.mBuiltinContent = true;
         i.mDeviceFolderEquivalent = TString("Equivalent");
         i.mDeviceType = TString("instr");
         // A non-ASCII display name in UTF-8 goes through unchanged and is compared byte for byte.
         i.mPackDisplayName = TString::FromUtf8("Caf\xC3\xA9");
         i.mSourceVendor = TString("Vendor");
       }),
       {"-FoDE", "+FoDE=Equivalent", "-DvTy", "+DvTy=instr", "-FoPr", "+FoPr=1", "-FoTp", "+FoTp=1",
        "-PaId", "-PaVr", "-PaNm", "+PaNm=Caf\xC3\xA9", "-FoHC", "+FoHC=1", "-FoBt", "+FoBt=1",
        "-PaVn", "+PaVn=Vendor"},
       "tmpl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MetadataUpdate update = mFileSystem->MakeFolderMetadataUpdate(At(c.folder), c.info);
    EXPECT_EQ(Changes(update), c.changes);
    ASSERT_TRUE(update.mFileType.has_value());
    EXPECT_EQ(CodeText(*update.mFileType), c.code);
    EXPECT_FALSE(update.mVersion.has_value());
  }
}

// A device id sets both FoDv and DvId and changes the type to "dfld". Bitcrusher adds two names to
// DvAN, while Reverb and an unknown id add none.
TEST_F(FolderPropertiesTest, DeviceIdSetsBothKeysAndAddsTheBuiltinDevicesExtraNames) {
  const struct {
    std::string deviceId;
    std::set<std::string> aliases;
  } cases[] = {
      {BuiltinDeviceId("Bitcrusher"), {"BitReducer", "SampleCrusher"}},
      {BuiltinDeviceId("Reverb"), {}},
      {"device:example:instr:NoSuchDevice", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deviceId);
    TProjectFolderInfo info;
    info.mDeviceId = TString::FromUtf8(c.deviceId);
    const MetadataUpdate update = mFileSystem->MakeFolderMetadataUpdate(At("plain"), info);
    Metadata stored;
    // A value stored before the update shows whether applying the update keeps or clears DvAN.
    stored.addValue<std::string>(SFourCharCode("DvAN"), "Kept");
    const Metadata applied = applyMetadataUpdate(stored, update);
    EXPECT_EQ(applied.stringValueOr(SFourCharCode("FoDv"), ""), c.deviceId);
    EXPECT_EQ(applied.stringValueOr(SFourCharCode("DvId"), ""), c.deviceId);
    std::set<std::string> aliases = c.aliases;
    aliases.insert("Kept"); // 'DvAN' is added to, never cleared
    EXPECT_EQ(applied.values<std::string>(SFourCharCode("DvAN")), aliases);
    EXPECT_EQ(CodeText(*update.mFileType), "dfld");
  }
}

// The properties file exists, but no reader is installed. ReadFolderInfo returns false and leaves
// the caller's record as it was, and GetFolderInfo answers an empty pack id.
TEST_F(FolderPropertiesTest, FolderInfoWithoutReaderIsEmpty) {
  mFolder.Write("pack/Quorvan Folder Info/Properties.cfg", "x");
  TProjectFolderInfo info;
  info.mPackId = TString("untouched");
  EXPECT_FALSE(mFileSystem->ReadFolderInfo(At("pack"), info));
  EXPECT_EQ(info.mPackId.ToUtf8String(), "untouched");
  EXPECT_EQ(mFileSystem->GetFolderInfo(At("pack")).mPackId.GetLength(), 0);
}

TEST_F(FolderPropertiesTest, StoredFolderInfoServesWhileThePropertiesFileIsUnchanged) {
  const fs::path properties(mFolder.Write("pack/Quorvan Folder Info/Properties.cfg", "x"));
  const fs::path folder = At("pack");
  TPackReader reader;
  const TScopedFolderInfoReader installed(&reader);

  // Without a database the file is read.
  EXPECT_EQ(mFileSystem->GetFolderInfo(folder).mPackId.ToUtf8String(), "disk.pack");
  // Without a database there is nothing to cache, so every call goes to the reader.
  EXPECT_EQ(reader.mReads, 1);

  mFileSystem->OpenDatabase(At("files.db"), 1, 0, 0);
  TFileDatabase& database = *mFileSystem->GetDatabase();
  Metadata stored;
  stored.addValue<std::string>(SFourCharCode("PaId"), "stored.pack");
  // The folder's row holds a stored PaId. The properties file gets its own row, made from its
  // current date on disk, and GetFolderInfo compares against that date.
  database.AddOrUpdateFileByName(SFileRecordFromDisk(folder, kPackFolderType), stored);
  database.AddOrUpdateFileByName(SFileRecordFromDisk(properties, 0), std::nullopt);
  EXPECT_EQ(mFileSystem->GetFolderInfo(folder).mPackId.ToUtf8String(), "stored.pack");
  // The count is unchanged, so the pack id came from the stored row and not from the reader.
  EXPECT_EQ(reader.mReads, 1);

  // One second later than the row's date: read again.
  std::filesystem::last_write_time(
      mFolder.At("pack/Quorvan Folder Info/Properties.cfg"),
      std::filesystem::last_write_time(mFolder.At("pack/Quorvan Folder Info/Properties.cfg")) +
          std::chrono::seconds(1));
  // The file's date no longer matches its row, so the reader runs again and the disk value wins.
  EXPECT_EQ(mFileSystem->GetFolderInfo(folder).mPackId.ToUtf8String(), "disk.pack");
  EXPECT_EQ(reader.mReads, 2);
}

TEST_F(FolderPropertiesTest, RefreshFolderMetadata) {
  mFolder.MakeFolder("song/Quorvan Project Info");
  // Without a database: nothing, and no exception.
  mFileSystem->RefreshFolderMetadata(At("song"));
  mFileSystem->RefreshFolderMetadata(At("missing"));

  // The folder reader is registered only from here until the end of the test.
  const TScopedFolderReaders readers;
  mFileSystem->OpenDatabase(At("files.db"), 1, 0, 0);
  // The refresh creates the folder's row: the id is non-zero and the stored metadata has the
  // "pfld" type and version 8.
  mFileSystem->RefreshFolderMetadata(At("song"));
  const TStoredMetadata stored = mFileSystem->GetStoredMetadataForPath(At("song"));
  ASSERT_NE(stored.mFileId, 0u);
  ASSERT_TRUE(stored.mMetadata.has_value());
  EXPECT_EQ(CodeText(stored.mMetadata->mFileType), "pfld");
  EXPECT_EQ(stored.mMetadata->mVersion, 8u);
}

} // namespace
