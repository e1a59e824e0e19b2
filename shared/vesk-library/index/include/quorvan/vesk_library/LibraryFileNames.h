//===- quorvan/vesk_library/LibraryFileNames.h - Side folder names -*- C++ -*-//
//
// The fixed names of the library's side folders and files on disk, once, as
// paths and (where a user wants one) as texts, and the other constants of
// the library database. Comparisons with them are exact and case-sensitive.
//
// Thread-safety: constants made during static initialisation, read-only
// afterwards; do not read them from another unit's static initialiser.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_LIBRARYFILENAMES_H
#define QUORVAN_VESK_LIBRARY_LIBRARYFILENAMES_H

#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"

namespace NLibraryFileNames {

using quorvan::filesystem::path;

extern const path kPropertiesFileName; // "Properties.cfg"
extern const TString kPropertiesFileText;
extern const path kFolderInfoFolderName; // "Quorvan Folder Info"
extern const TString kFolderInfoFolderText;
extern const path kLegacyPackDataFolderName; // "Legacy Pack Data"
extern const TString kLegacyPackDataFolderText;
extern const path kPresetInfoFolderName; // ".QuorvanPresetInfo"
extern const TString kPresetInfoFolderText;
extern const path kPreviewsFolderName; // "Previews"
extern const TString kPreviewsFolderText;
extern const path kProjectInfoFolderName; // "Quorvan Project Info"
extern const TString kProjectInfoFolderText;
extern const path kDefaultParametersFileName; // "Default.qppc"
extern const TString kDefaultParametersFileText;
extern const path kDefaultsFolderName; // "Defaults"
extern const TString kDefaultsFolderText;
extern const path kLessonsFolderName; // "Lessons"
extern const TString kLessonsFolderText;
extern const path kMetadataFileName; // "Metadata.cfg"
extern const TString kMetadataFileText;
extern const path kBackupFolderName; // "Backup"
extern const TString kBackupFolderText;
extern const path kTemplatesFolderName; // "Templates"
extern const TString kTemplatesFolderText;
extern const path kTuningsFolderName;      // "Tunings"
extern const path kVirtualFoldersFileName; // "VirtualFolders.cfg"
extern const TString kVirtualFoldersFileText;
extern const path kProjectInfoFileName; // "Quorvan Project Info.cfg"
extern const path kCacheFileName;       // "Cache.cfg"
extern const path kFeaturesFileName;    // "Features.json"

// The first level of a plug-in's creator keyword path.
extern const TString kCreatorKeywordText; // "Creator"
// Names beginning with it are never scanned.
extern const TString kExcludedNamePrefixText; // "."

} // namespace NLibraryFileNames

#endif // QUORVAN_VESK_LIBRARY_LIBRARYFILENAMES_H
