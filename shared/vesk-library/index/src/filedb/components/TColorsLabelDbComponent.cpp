//===- TColorsLabelDbComponent.cpp - The colour label -----------------------===//
//
// The fifteen colour statements, the choice among them by hot-swap filter
// and search term, and the merge of the main list with the device folders
// found through their presets and with the coloured plug-ins.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TColorsLabelDbComponent.h"

#include "filedb/ColorUtils.h"
#include "filedb/RegisteredStatements.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <algorithm>
#include <string>

using filedb::BindPattern;
using filedb::CheckColorIndex;
using filedb::ColorMask;
using filedb::Registered;

namespace {

// File-type numbers of the device preset, the device-group preset and the
// device folder.
constexpr std::uint32_t kDevicePresetFileType = 16;
constexpr std::uint32_t kDeviceGroupPresetFileType = 17;
constexpr std::uint32_t kDeviceFolderFileType = 73;

// The audio file kinds a chain into an instrument admits.
constexpr std::uint32_t kChainFileKinds = 0x38C4;

// BindInt takes a signed value, so the unsigned number is reinterpreted. For example, 0x80000000
// is bound as -2147483648 with its bits unchanged.
void BindNumber(TDbStatement& statement, const char* name, std::uint32_t value) {
  statement.BindInt(name, static_cast<std::int32_t>(value));
}

// Binds the type ids of the device preset, device-group preset and device folder types.
// SelectColorStatement does this only for a usable term, while GetDevicesWithMatchingPresets
// always does.
void BindTypeIds(TDbStatement& statement) {
  statement.BindInt64(":qdvfileid", AFileTypes::TypeIdForFileType(kDevicePresetFileType));
  statement.BindInt64(":qdgfileid", AFileTypes::TypeIdForFileType(kDeviceGroupPresetFileType));
  statement.BindInt64(":devfolderid", AFileTypes::TypeIdForFileType(kDeviceFolderFileType));
}

// The main statement's K-name for a filter and whether the term is usable.
const char* ChooseColorStatement(const THotSwapFilter& filter, bool usable) {
  if (filter.IsEmpty())
    return usable ? KAllFilesOrFoldersForColorsAndMask_FilteredQuery
                  : KAllFilesOrFoldersForColorsAndMaskQuery;
  if (filter.mTargetKind == 1)
    return usable ? KHotSwapDevicesInInstrumentChainColors_FilteredQuery
                  : KHotSwapDevicesInInstrumentChainColorsQuery;
  if (filter.mDeviceType == 1)
    return usable ? KHotSwapDevicesInInstrumentColors_FilteredQuery
                  : KHotSwapDevicesInInstrumentQuery;
  // Target kind 3 searches like kind 2: it has no statement of its own.
  if (filter.mTargetKind == 2 || filter.mTargetKind == 3)
    return usable ? KHotSwapByFileTypeColors_FilteredQuery : KHotSwapByFileTypeColorsQuery;
  return usable ? KHotSwapDevicesColors_FilteredQuery : KHotSwapDevicesColorsQuery;
}

// The name is built once, on the first call, and then shared by every comparison in
// SRemoveDrumKivetRows.
const TString& DrumKivetFolderName() {
  static const TString name("Drum Kivet");
  return name;
}

} // namespace

// Keeps only the address of the owning database, so the database has to outlive this component.
TColorsLabelDbComponent::TColorsLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

// Registers all fifteen statements that SelectColorStatement, SelectColorPluginsStatement and
// GetDevicesWithMatchingPresets fetch through Registered.
void TColorsLabelDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  QVN_REGISTER(KAllFilesOrFoldersForColorsAndMaskQuery);
  QVN_REGISTER(KAllFilesOrFoldersForColorsAndMask_FilteredQuery);
  QVN_REGISTER(KDevicesOfTypeWithMatchingPresetsInVirtualFolders);
  QVN_REGISTER(KHotSwapByFileTypeColorsQuery);
  QVN_REGISTER(KHotSwapByFileTypeColors_FilteredQuery);
  QVN_REGISTER(KHotSwapDevicesColorsQuery);
  QVN_REGISTER(KHotSwapDevicesColors_FilteredQuery);
  QVN_REGISTER(KHotSwapDevicesInInstrumentChainColorsQuery);
  QVN_REGISTER(KHotSwapDevicesInInstrumentChainColors_FilteredQuery);
  QVN_REGISTER(KHotSwapDevicesInInstrumentColors_FilteredQuery);
  QVN_REGISTER(KHotSwapDevicesInInstrumentQuery);
  QVN_REGISTER(KLoadEnabledColorsPluginsQuery);
  QVN_REGISTER(KLoadEnabledColorsPlugins_FilterSearchQuery);
  QVN_REGISTER(KLoadEnabledColorsPlugins_HotswapQuery);
  QVN_REGISTER(KLoadEnabledColorsPlugins_SearchHotswapQuery);
}

// Branch order decides the mask. Target kind 2 or 3, or device type 1, takes the filter's own mask
// with bits 0x200 and 0x8000 cleared, and this branch wins over target kind 1. For example, a mask
// of 0x8201 with target kind 2 becomes 0x0001 before the exclusions. Target kind 1 alone takes the
// chain kinds. Any other non-empty filter keeps all kinds.
std::uint32_t TColorsLabelDbComponent::SColorKindMask(const THotSwapFilter& filter) {
  // Plug-ins come from the plug-in statements, never from the main one.
  std::uint32_t mask = kAllFileKinds;
  if (filter.IsEmpty())
    return SApplyExcludedFileKinds(mask);
  if (filter.mTargetKind == 2 || filter.mTargetKind == 3 || filter.mDeviceType == 1)
    mask = filter.mFileKindMask & ~std::uint32_t{0x200 | 0x8000};
  else if (filter.mTargetKind == 1)
    mask = kChainFileKinds;
  return SApplyExcludedFileKinds(mask);
}

// Device type 2 maps to 5 and 4 maps to 6. Every other value, including 1 and 0, maps to 2.
std::int32_t TColorsLabelDbComponent::SGroupIdOfDeviceType(std::uint32_t deviceType) {
  switch (deviceType) {
  case 2:
    return 5;
  case 4:
    return 6;
  default:
    return 2;
  }
}

// Returns a null statement for a colour index that CheckColorIndex rejects. Otherwise the colour
// mask, file kind and device type are always bound, and the pattern and type ids are bound only
// for a usable term.
TRefPtr<TDbStatement> TColorsLabelDbComponent::SelectColorStatement(std::int32_t colorIndex,
                                                                    std::string_view searchTerm,
                                                                    const THotSwapFilter& filter) {
  if (!CheckColorIndex(colorIndex))
    return {};
  const bool usable = SIsSearchTermUsable(searchTerm);
  TRefPtr<TDbStatement> statement = Registered(*mOwner, ChooseColorStatement(filter, usable));
  // Each statement ignores the parameters it does not name.
  statement->BindInt64(":colormask", ColorMask(colorIndex));
  BindNumber(*statement, ":filekind", SColorKindMask(filter));
  BindNumber(*statement, ":devicetype", filter.mDeviceType);
  if (usable) {
    BindPattern(*statement, searchTerm);
    BindTypeIds(*statement);
  }
  return statement;
}

// Target kind 3 is treated like an empty filter here, so it uses the statements that ignore device
// type. Only the other filters bind :devicetype.
TRefPtr<TDbStatement> TColorsLabelDbComponent::SelectColorPluginsStatement(
    std::int32_t colorIndex, std::string_view searchTerm, const THotSwapFilter& filter) {
  if (!CheckColorIndex(colorIndex))
    return {};
  const bool usable = SIsSearchTermUsable(searchTerm);
  const bool byDeviceType = !filter.IsEmpty() && filter.mTargetKind != 3;
  const char* sql = nullptr;
  if (byDeviceType)
    sql = usable ? KLoadEnabledColorsPlugins_SearchHotswapQuery
                 : KLoadEnabledColorsPlugins_HotswapQuery;
  else
    sql = usable ? KLoadEnabledColorsPlugins_FilterSearchQuery : KLoadEnabledColorsPluginsQuery;
  TRefPtr<TDbStatement> statement = Registered(*mOwner, sql);
  statement->BindInt64(":colormask", ColorMask(colorIndex));
  if (byDeviceType)
    BindNumber(*statement, ":devicetype", filter.mDeviceType);
  // The preset file kind is needed only by the two search variants, so it is bound together with
  // the pattern.
  if (usable) {
    BindPattern(*statement, searchTerm);
    BindNumber(*statement, ":presetfilekind", kPresetFileKind);
  }
  return statement;
}

// Binds the pattern without checking the term. Within this file it is reached only after
// GetColorLabelItems has found the term usable. An invalid colour index gives an empty list.
std::vector<TFileData> TColorsLabelDbComponent::GetDevicesWithMatchingPresets(
    std::int32_t colorIndex, std::string_view searchTerm, std::uint32_t deviceType,
    std::int32_t groupId) {
  if (!CheckColorIndex(colorIndex))
    return {};
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, KDevicesOfTypeWithMatchingPresetsInVirtualFolders);
  BindPattern(*statement, searchTerm);
  statement->BindInt64(":colormask", ColorMask(colorIndex));
  BindTypeIds(*statement);
  BindNumber(*statement, ":devicetype", deviceType);
  statement->BindInt(":groupid", groupId);
  return SQueryToFileDataVector(std::move(statement));
}

std::vector<TFileData> TColorsLabelDbComponent::GetSearchDevicesForFilter(
    std::int32_t colorIndex, std::string_view searchTerm, const THotSwapFilter& filter) {
  // Target kind 1 is checked before device type and always searches device type 1 with group id 2,
  // which SGroupIdOfDeviceType(1) yields. The erase-remove pair then drops every row named "Drum
  // Kivet".
  if (filter.mTargetKind == 1) {
    std::vector<TFileData> devices =
        GetDevicesWithMatchingPresets(colorIndex, searchTerm, 1, SGroupIdOfDeviceType(1));
    devices.erase(SRemoveDrumKivetRows(devices.begin(), devices.end()), devices.end());
    return devices;
  }
  // Device type 0 under a filter adds no preset-matched devices.
  if (filter.mDeviceType == 0)
    return {};
  return GetDevicesWithMatchingPresets(colorIndex, searchTerm, filter.mDeviceType,
                                       SGroupIdOfDeviceType(filter.mDeviceType));
}

std::vector<TFileData>
TColorsLabelDbComponent::GetSearchDevicesForAllTypes(std::int32_t colorIndex,
                                                     std::string_view searchTerm) {
  std::vector<TFileData> devices;
  // Queries types 1, 2 and 4 with group ids 2, 5 and 6 and concatenates the results in that order.
  // Duplicates are left for SMergeUniqueFileData in GetColorLabelItems.
  for (const std::uint32_t deviceType : {1u, 2u, 4u}) {
    std::vector<TFileData> ofType = GetDevicesWithMatchingPresets(
        colorIndex, searchTerm, deviceType, SGroupIdOfDeviceType(deviceType));
    devices.insert(devices.end(), std::make_move_iterator(ofType.begin()),
                   std::make_move_iterator(ofType.end()));
  }
  return devices;
}

std::vector<TFileData> TColorsLabelDbComponent::GetColorLabelItems(std::int32_t colorIndex,
                                                                   std::string_view searchTerm,
                                                                   const THotSwapFilter& filter) {
  // Rejecting the index here keeps the helpers' null statement from reaching
  // SQueryToFileDataVector.
  if (!CheckColorIndex(colorIndex))
    return {};
  std::vector<TFileData> result =
      SQueryToFileDataVector(SelectColorStatement(colorIndex, searchTerm, filter));
  // Devices found through their presets are merged only for a usable term. The merge re-sorts the
  // whole list by file id, so the main statement's row order is not kept.
  if (SIsSearchTermUsable(searchTerm)) {
    const std::vector<TFileData> extra =
        filter.IsEmpty() ? GetSearchDevicesForAllTypes(colorIndex, searchTerm)
                         : GetSearchDevicesForFilter(colorIndex, searchTerm, filter);
    SMergeUniqueFileData(result, extra);
  }
  // Only target kind 2 skips the plug-ins. Target kind 3, like an empty filter, still gets them.
  if (!filter.IsEmpty() && filter.mTargetKind == 2)
    return result;
  // Plug-ins are appended after the merge, so they are neither deduplicated against the other rows
  // nor sorted with them.
  std::vector<TFileData> plugins =
      SQueryToPluginDataVector(SelectColorPluginsStatement(colorIndex, searchTerm, filter));
  result.insert(result.end(), std::make_move_iterator(plugins.begin()),
                std::make_move_iterator(plugins.end()));
  return result;
}

// Appends the extra rows, sorts everything by mFileId, then keeps one row per id. For example,
// target ids {5,3} and extra {3,7} become {3,3,5,7} and then {3,5,7}. Duplicates already in the
// target are collapsed too. std::sort is not stable, so which of two equal-id rows survives is
// unspecified.
void SMergeUniqueFileData(std::vector<TFileData>& target, const std::vector<TFileData>& extra) {
  target.insert(target.end(), extra.begin(), extra.end());
  std::sort(target.begin(), target.end(),
            [](const TFileData& a, const TFileData& b) { return a.mFileId < b.mFileId; });
  target.erase(
      std::unique(target.begin(), target.end(),
                  [](const TFileData& a, const TFileData& b) { return a.mFileId == b.mFileId; }),
      target.end());
}

// Only moves rows that do not match to the front and returns the new logical end. The caller must
// erase from there to last. Names are compared exactly.
std::vector<TFileData>::iterator SRemoveDrumKivetRows(std::vector<TFileData>::iterator first,
                                                      std::vector<TFileData>::iterator last) {
  return std::remove_if(first, last,
                        [](const TFileData& row) { return row.mName == DrumKivetFolderName(); });
}
