//===- filedb/LibraryFileNames.cpp - Side folder names --------------------===//

#include "quorvan/vesk_library/LibraryFileNames.h"

#include "quorvan/vesk_library/TFileDatabase.h"

namespace NLibraryFileNames {

// Each name is defined twice, as a path for building locations on disk and as a TString for
// comparing or showing text. The two members of a pair spell the same characters, so a rename has
// to change both lines.
const path kPropertiesFileName("Properties.cfg");
const TString kPropertiesFileText("Properties.cfg");
const path kFolderInfoFolderName("Quorvan Folder Info");
const TString kFolderInfoFolderText("Quorvan Folder Info");
const path kLegacyPackDataFolderName("Legacy Pack Data");
const TString kLegacyPackDataFolderText("Legacy Pack Data");
const path kPresetInfoFolderName(".QuorvanPresetInfo");
const TString kPresetInfoFolderText(".QuorvanPresetInfo");
const path kPreviewsFolderName("Previews");
const TString kPreviewsFolderText("Previews");
const path kProjectInfoFolderName("Quorvan Project Info");
const TString kProjectInfoFolderText("Quorvan Project Info");
const path kDefaultParametersFileName("Default.qppc");
const TString kDefaultParametersFileText("Default.qppc");
const path kDefaultsFolderName("Defaults");
const TString kDefaultsFolderText("Defaults");
const path kLessonsFolderName("Lessons");
const TString kLessonsFolderText("Lessons");
const path kMetadataFileName("Metadata.cfg");
const TString kMetadataFileText("Metadata.cfg");
const path kBackupFolderName("Backup");
const TString kBackupFolderText("Backup");
const path kTemplatesFolderName("Templates");
const TString kTemplatesFolderText("Templates");
const path kTuningsFolderName("Tunings");
// Tunings, the project info file, the cache file and the features file have only the path form.
// Code that needs their text has to convert the path itself.
const path kVirtualFoldersFileName("VirtualFolders.cfg");
const TString kVirtualFoldersFileText("VirtualFolders.cfg");
const path kProjectInfoFileName("Quorvan Project Info.cfg");
const path kCacheFileName("Cache.cfg");
const path kFeaturesFileName("Features.json");

// A name that starts with this prefix, a single dot, matches the leading dot of
// kPresetInfoFolderName.
const TString kCreatorKeywordText("Creator");
const TString kExcludedNamePrefixText(".");

} // namespace NLibraryFileNames

// The localized text is identified by two strings, the scope "TFileDatabase" and the key given
// here. A lookup finds the text only under that exact pair.
const TLocalizedText
    TFileDatabase::sErrorDestinationFileAlreadyExists("TFileDatabase",
                                                      "sErrorDestinationFileAlreadyExists");
