/*
 * Checks the scan filter and the library's fixed file names: the name constants as paths and
 * texts, the bit sets of scannable and folder-info file types, and which names, component lists
 * and paths the scanner skips. The name tests run on plain text, component vectors and paths, and
 * all three must agree case by case. ScanFilterDiskTest builds a real tree with hidden folders,
 * folder-info folders and symlinks. It then checks that existing items are judged with what is on
 * disk and missing ones by their text alone.
 */
#include "quorvan/vesk_library/ScanFilter.h"

#include "Kestos/environment/TestEnv.h"
#include "Kestos/files/TStringPathConversions.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/vesk_library/LibraryFileNames.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using fs::path;

// Builds component lists from UTF-8 literals.
std::vector<TString> texts(std::initializer_list<const char*> utf8) {
  std::vector<TString> result;
  for (const char* text : utf8)
    result.push_back(TString::FromUtf8(text));
  return result;
}

TEST(LibraryFileNamesTest, NamesAsPathsAndTexts) {
  using namespace NLibraryFileNames;
  // A null text means the name exists only as a path, so only its path form is compared.
  const struct {
    const path& name;
    const TString* text;
    const char* expected;
  } cases[] = {
      {kPropertiesFileName, &kPropertiesFileText, "Properties.cfg"},
      {kFolderInfoFolderName, &kFolderInfoFolderText, "Quorvan Folder Info"},
      {kLegacyPackDataFolderName, &kLegacyPackDataFolderText, "Legacy Pack Data"},
      {kPresetInfoFolderName, &kPresetInfoFolderText, ".QuorvanPresetInfo"},
      {kPreviewsFolderName, &kPreviewsFolderText, "Previews"},
      {kProjectInfoFolderName, &kProjectInfoFolderText, "Quorvan Project Info"},
      {kDefaultParametersFileName, &kDefaultParametersFileText, "Default.qppc"},
      {kDefaultsFolderName, &kDefaultsFolderText, "Defaults"},
      {kLessonsFolderName, &kLessonsFolderText, "Lessons"},
      {kMetadataFileName, &kMetadataFileText, "Metadata.cfg"},
      {kBackupFolderName, &kBackupFolderText, "Backup"},
      {kTemplatesFolderName, &kTemplatesFolderText, "Templates"},
      {kTuningsFolderName, nullptr, "Tunings"},
      {kVirtualFoldersFileName, &kVirtualFoldersFileText, "VirtualFolders.cfg"},
      {kProjectInfoFileName, nullptr, "Quorvan Project Info.cfg"},
      {kCacheFileName, nullptr, "Cache.cfg"},
      {kFeaturesFileName, nullptr, "Features.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.name.string(), c.expected);
    if (c.text) {
      EXPECT_EQ(c.text->ToUtf8String(), c.expected);
    }
  }
  EXPECT_EQ(kCreatorKeywordText.ToUtf8String(), "Creator");
  EXPECT_EQ(kExcludedNamePrefixText.ToUtf8String(), ".");

  // The error text is registered under its qualified name and currently holds an empty text.
  const TLocalizedText* error =
      SFindRegisteredText(TString("TFileDatabase::sErrorDestinationFileAlreadyExists"));
  EXPECT_EQ(error, &TFileDatabase::sErrorDestinationFileAlreadyExists);
  EXPECT_TRUE(TFileDatabase::sErrorDestinationFileAlreadyExists.GetText().GetLength() == 0);
}

TEST(ScanFilterTest, FileTypeSets) {
  // The set spans type numbers 0 to 127 in two 64-bit words, the second holding 64 to 127.
  EXPECT_EQ(kScannableFileTypes.mWords[0], 0x994FFF9F8F43FDFEull);
  EXPECT_EQ(kScannableFileTypes.mWords[1], 0x58ull);
  // The numbers name the registry's types, in order of number.
  const std::string codes = "wav-aiffqms-sd2-midipcx-bmp-tiffprefqvs-qvn-qvnbqvc-qgr-qdv-qdg-"
                            "textvstbvstpauprmp3-packoggvflacaac-rex1rex-sfntgig-exs-timgisoi"
                            "nki-qtmvavi-digveflcmp4-jpegqzp-wavppng-wmv-wma-qppcxmp-vst3scl-";
  // Each type number in the set is turned into its four-character id, appended high byte first.
  // The set then reads as text in order of number.
  std::string scannable;
  for (std::uint32_t n = 0; n < 128; ++n)
    if (SFileTypeSetContains(kScannableFileTypes, n)) {
      const std::uint32_t id = AFileTypes::TypeIdForFileType(n);
      for (int shift = 24; shift >= 0; shift -= 8)
        scannable += char(id >> shift & 0xFF);
    }
  EXPECT_EQ(scannable, codes);

  // Three bits are set: type numbers 10 and 51 in word 0, and 67 (64 + 3) in word 1.
  EXPECT_EQ(kFolderInfoFileTypes.mWords[0], 1ull << 10 | 1ull << 51);
  EXPECT_EQ(kFolderInfoFileTypes.mWords[1], 1ull << 3);
  // 128 lies past the two words and is never contained.
  EXPECT_FALSE(SFileTypeSetContains(AFileTypes::KAllFileTypes, 128));
}

TEST(ScanFilterTest, ExcludedNames) {
  // A leading '.' or '<' excludes a name, as does an exact-case match of the preset-info or
  // project-info folder. A different case, a longer name, the folder-info folder and the empty
  // name are not excluded.
  const struct {
    const char* name;
    bool excluded;
  } cases[] = {
      {".hidden", true},
      {".", true},
      {"..", true},
      {"<keywords>", true},
      {"<", true},
      {".QuorvanPresetInfo", true},
      {"Quorvan Project Info", true},
      {"quorvan project info", false},
      {"Quorvan Project Info.cfg", false},
      {"a.", false},
      {"x<y>", false},
      {"Quorvan Folder Info", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SIsExcludedLibraryName(TString::FromUtf8(c.name)), c.excluded) << c.name;
    EXPECT_EQ(SIsExcludedPathElement(path(c.name)), c.excluded) << c.name;
  }
  EXPECT_TRUE(SHasExcludedPathElement(path("/M/<packs>/x.wav")));
  // The "." element inside a full path does not count here, although "." alone is excluded.
  EXPECT_FALSE(SHasExcludedPathElement(path("/M/./x.wav/")));
  // Backslash separators are split too. The folder-info name must be a whole element, not the
  // start of a file name.
  EXPECT_TRUE(SPathHasFolderInfoElement(path("\\M\\Quorvan Folder Info\\a.xmp")));
  EXPECT_FALSE(SPathHasFolderInfoElement(path("/M/Quorvan Folder Info.xmp")));
}

TEST(ScanFilterTest, Components) {
  // Recycle-bin names count case-insensitively, but only right below a drive-style first
  // component. Under "/" or deeper they are ordinary folders. Inside an exact-case folder-info
  // folder only xmp files pass, while the folder itself does. An unknown extension rejects a file
  // but not a folder, and an empty list is not scannable.
  const struct {
    std::vector<TString> components;
    bool isFolder;
    bool scannable;
  } cases[] = {
      {texts({"C:\\", "$Recycle.Bin", "x.wav"}), false, false},
      {texts({"C:\\", "RECYCLER", "x.wav"}), false, false},
      {texts({"D:", "recycled"}), true, false},
      {texts({"C:\\", "Music", "recycled", "x.wav"}), false, true},
      {texts({"/", "$recycle.bin", "x.wav"}), false, true},
      {texts({"/", "M", ".hidden", "x.wav"}), false, false},
      {texts({"/", "M", ".QuorvanPresetInfo", "a.xmp"}), false, false},
      {texts({"/", "M", "Quorvan Project Info"}), true, false},
      {texts({"/", "M", "<keywords>"}), true, false},
      {texts({"/", "M", "Quorvan Folder Info", "x.wav"}), false, false},
      {texts({"/", "M", "Quorvan Folder Info", "a.xmp"}), false, true},
      {texts({"/", "M", "Quorvan Folder Info"}), true, true},
      {texts({"/", "M", "quorvan folder info", "x.wav"}), false, true},
      {texts({"/", "M", "notes.zzz"}), false, false},
      {texts({"/", "M", "folder.zzz"}), true, true},
      {texts({"x.wav"}), false, true},
      {{}, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SIsScannableComponents(c.components, c.isFolder), c.scannable)
        << fs::SPathFromComponents(c.components).string() << " " << c.components.size();
  // The drive letter and the bin name are matched regardless of case.
  EXPECT_TRUE(SIsInRecycleBin(texts({"c:", "$RECYCLE.BIN"})));
  EXPECT_FALSE(SIsInRecycleBin(texts({"C:\\"})));
}

class ScanFilterDiskTest : public testing::Test {
protected:
  void SetUp() override {
    // Folder creation errors are ignored, but both symlinks must be created, since the disk cases
    // expect links to be rejected.
    std::error_code error;
    for (const char* folder : {"M/.hidden", "M/Quorvan Folder Info", "M/quorvan folder info",
                               "M/<keywords>", "M/Quorvan Project Info", "M/sub"})
      fs::create_directories(at(folder), error);
    for (const char* file : {"M/x.wav", "M/.hidden/x.wav", "M/Quorvan Folder Info/x.wav",
                             "M/Quorvan Folder Info/a.xmp", "M/quorvan folder info/x.wav",
                             "M/<keywords>/x.wav", "M/notes.zzz", "M/noext", "M/sub/y.aiff"})
      std::ofstream(at(file).string()) << "x";
    fs::create_symlink(at("M/x.wav"), at("M/link.wav"), error);
    ASSERT_FALSE(error) << error.message();
    fs::create_symlink(at("M/sub"), at("M/linked folder"), error);
    ASSERT_FALSE(error) << error.message();
  }

  path at(const std::string& relative) const { return mRoot.GetPath() / path(relative); }

  NTestEnv::TTempFolder mRoot{"scan-filter"};
};

TEST_F(ScanFilterDiskTest, ExistingAndMissingPaths) {
  const struct {
    const char* relative;
    bool scannable;
  } cases[] = {
      // Existing items.
      {"M", true},
      {"M/x.wav", true},
      {"M/./sub/y.aiff", true},
      {"M/.hidden/x.wav", false},
      {"M/Quorvan Folder Info/x.wav", false},
      {"M/Quorvan Folder Info/a.xmp", true},
      {"M/quorvan folder info/x.wav", true},
      {"M/<keywords>", false},
      {"M/<keywords>/x.wav", false},
      {"M/Quorvan Project Info", false},
      {"M/notes.zzz", false},
      {"M/noext", false},
      {"M/link.wav", false},
      {"M/linked folder", false},
      {"M/x.wav/y.wav", false},
      // Missing items: the text alone.
      {"gone/x.wav", true},
      {"gone/folder", true},
      {"gone/notes.zzz", false},
      {"gone/.hidden/x.wav", false},
      {"gone/<plugins>/x.wav", false},
      {"gone/../x.wav", false},
      {"gone/./x.wav", true},
      {"gone/Quorvan Folder Info/x.wav", false},
      {"gone/Quorvan Folder Info/a.XMP", true},
      {"gone/quorvan folder info/x.wav", true},
      {"gone/Quorvan Project Info/a.xmp", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SIsScannablePath(at(c.relative)), c.scannable) << c.relative;
}

} // namespace
