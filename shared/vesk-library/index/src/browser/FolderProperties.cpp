//===- FolderProperties.cpp - The browser's folder properties -------------===//

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "quorvan/vesk_library/BuiltinDevices.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/MetadataReaders.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <string>

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::MetadataUpdate;

namespace {

// A length of zero or below counts as empty.
bool IsEmpty(const TString& text) {
  return text.GetLength() <= 0;
}

// All old values for the key are deleted before the one new value is added, so the key ends up
// with exactly one value.
void SetText(MetadataUpdate& update, std::uint32_t key, const TString& text) {
  update.deleteAllFor(key);
  update.add<std::string>(key, text.ToUtf8String());
}

// An empty text clears the key, and a non-empty text replaces whatever it held.
void SetTextOrClear(MetadataUpdate& update, std::uint32_t key, const TString& text) {
  if (IsEmpty(text))
    update.deleteAllFor(key);
  else
    SetText(update, key, text);
}

// An empty text leaves the key as it was, unlike SetTextOrClear, which clears it.
void SetTextUnlessEmpty(MetadataUpdate& update, std::uint32_t key, const TString& text) {
  if (!IsEmpty(text))
    SetText(update, key, text);
}

// A true flag is stored as the integer 1. A false flag leaves the key with no value at all rather
// than a 0.
void SetFlagOrClear(MetadataUpdate& update, std::uint32_t key, bool flag) {
  update.deleteAllFor(key);
  if (flag)
    update.add<std::int64_t>(key, 1);
}

// The same id is written under two keys. For a built-in device, each non-empty alternative name is
// then added as its own value, without clearing that key first. An empty id leaves all three keys
// untouched.
void SetDevice(MetadataUpdate& update, const TString& deviceId) {
  if (IsEmpty(deviceId))
    return;
  SetText(update, SFourCharCode("FoDv"), deviceId);
  SetText(update, SFourCharCode("DvId"), deviceId);
  if (const TBuiltinDeviceInfo* entry = SBuiltinDeviceEntryForDeviceId(deviceId.ToUtf8String()))
    for (const TString& name : entry->alternativeNames)
      if (!IsEmpty(name))
        update.add<std::string>(SFourCharCode("DvAN"), name.ToUtf8String());
}

// A version of 0.0.0 counts as unset.
bool IsZero(const TVersion& version) {
  return version.GetMajor() == 0 && version.GetMinor() == 0 && version.GetPatch() == 0;
}

} // namespace

TProjectFolderInfo LFileSystem::GetFolderInfo(const fs::path& folder) {
  return SReadFolderInfoCached(*this, folder);
}

bool LFileSystem::ReadFolderInfo(const fs::path& folder, TProjectFolderInfo& info) {
  return SReadFolderInfo(folder, info);
}

// Re-reads a folder with the plain-folder reader and records the result through the scan update.
void LFileSystem::RefreshFolderMetadata(const fs::path& folder) {
  try {
    MetadataUpdate update;
    // Without a reader the empty update is still recorded, so the path is added or updated with no
    // metadata.
    const TRefPtr<TMetadataReader> reader(SMetadataReaderForFileType(kPlainFolderType));
    if (reader)
      update = reader->Read(folder);
    GetUpdateForScan()->AddOrUpdatePath(folder, update);
  } catch (const TException&) {
    // A folder that cannot be described keeps the row it has.
  }
}

MetadataUpdate LFileSystem::MakeFolderMetadataUpdate(const fs::path& folder,
                                                     const TProjectFolderInfo& info) {
  MetadataUpdate update;
  SetDevice(update, info.mDeviceId);
  SetTextUnlessEmpty(update, SFourCharCode("FoDE"), info.mDeviceFolderEquivalent);
  SetTextUnlessEmpty(update, SFourCharCode("DvTy"), info.mDeviceType);
  SetFlagOrClear(update, SFourCharCode("FoPr"), info.mIsProtectedFolder);
  SetFlagOrClear(update, SFourCharCode("FoTp"), info.mIsTemplatesFolder);
  SetTextOrClear(update, SFourCharCode("PaId"), info.mPackId);
  // A zero pack version removes the key. Any other version is stored as its text form.
  if (IsZero(info.mPackVersion))
    update.deleteAllFor(SFourCharCode("PaVr"));
  else
    SetText(update, SFourCharCode("PaVr"), info.mPackVersion.ToString());
  SetTextOrClear(update, SFourCharCode("PaNm"), info.mPackDisplayName);
  SetFlagOrClear(update, SFourCharCode("FoHC"), info.mHiddenInBrowse);
  SetFlagOrClear(update, SFourCharCode("FoBt"), info.mBuiltinContent);
  SetTextOrClear(update, SFourCharCode("PaVn"), info.mSourceVendor);
  // The stored file type comes from the registry entry for the folder type derived from the path
  // and the info.
  update.mFileType =
      AFileTypes::Registry().InfoForFileType(SFolderFileTypeFromInfo(folder, info)).mTypeId;
  return update;
}
