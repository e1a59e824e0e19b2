//===- TZ4VLabelDbComponent.cpp - The patching-product label ---------------===//
//
// The eleven statements of the label, the choice between the plain and the
// search variant of each, and the category names read from the counts.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TZ4VLabelDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

using filedb::BindPattern;
using filedb::Registered;

namespace {

// Column 0 of the first row as a 32-bit integer; 0 without a row.
std::int32_t StepCount(TDbStatementGuard& guard, int columns) {
  // The column count is checked only when a row exists; no row leaves the count at 0.
  std::int32_t count = 0;
  if (guard->Step()) {
    guard->CheckColumnCount(columns);
    guard->GetInt(0, count);
  }
  return count;
}

} // namespace

TZ4VLabelDbComponent::TZ4VLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

void TZ4VLabelDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  QVN_REGISTER(KCountZ4VTagFolder_FileSearch_Query);
  QVN_REGISTER(KCountZ4VTagFolder_ForDevice_Query);
  QVN_REGISTER(KCountZ4VTagFolders_FileSearch_Query);
  QVN_REGISTER(KGetPatchNameByFileIdQuery);
  QVN_REGISTER(KGetPatchRefByFileIdQuery);
  QVN_REGISTER(KZ4VBareDevicesQuery);
  QVN_REGISTER(KZ4VBareDevices_FileSearch_Query);
  QVN_REGISTER(KZ4VPatchesQuery);
  QVN_REGISTER(KZ4VPatches_FileSearch_Query);
  QVN_REGISTER(KZ4vQzxdPresetWithSearchQuery);
  QVN_REGISTER(KZ4vQzxdPresetsQuery);
}

std::vector<TString> TZ4VLabelDbComponent::FindTagFolders(std::string_view searchTerm,
                                                          const THotSwapFilter& filter) {
  // A non-empty filter whose target kind is not 3 asks about the filter's device only. Otherwise,
  // with no usable term, the three categories 1, 2 and 4 come back without any query.
  if (!filter.IsEmpty() && filter.mTargetKind != 3)
    return CountTagFolderForDevice(searchTerm, filter);
  if (!SIsSearchTermUsable(searchTerm))
    return {SZolDeviceCategoryName(1), SZolDeviceCategoryName(2), SZolDeviceCategoryName(4)};
  std::int32_t instruments = 0;
  std::int32_t midiEffects = 0;
  std::int32_t audioEffects = 0;
  {
    // One row of three counts under the search pattern; no row leaves all three at 0 and the list
    // empty.
    TDbStatementGuard guard(Registered(*mOwner, KCountZ4VTagFolders_FileSearch_Query));
    BindPattern(*guard.Get(), searchTerm);
    if (guard->Step()) {
      guard->CheckColumnCount(3);
      guard->GetInt(0, instruments);
      guard->GetInt(1, midiEffects);
      guard->GetInt(2, audioEffects);
    }
  }
  // The columns come as instrument, MIDI effect, audio effect; the browser
  // lists audio effects second.
  std::vector<TString> names;
  // Example: counts of 0 instruments, 5 MIDI effects and 2 audio effects give the names for
  // categories 2 and 4, in that order.
  if (instruments > 0)
    names.push_back(SZolDeviceCategoryName(1));
  if (audioEffects > 0)
    names.push_back(SZolDeviceCategoryName(2));
  if (midiEffects > 0)
    names.push_back(SZolDeviceCategoryName(4));
  return names;
}

std::vector<TString> TZ4VLabelDbComponent::CountTagFolderForDevice(std::string_view searchTerm,
                                                                   const THotSwapFilter& filter) {
  // Only target kinds 0 and 1 are counted; other kinds give no name. The device type, cast to
  // signed, picks the category name, which is returned alone when its count is above 0.
  if (filter.mTargetKind != 0 && filter.mTargetKind != 1)
    return {};
  const TString name = SZolDeviceCategoryName(static_cast<std::int32_t>(filter.mDeviceType));
  const bool usable = SIsSearchTermUsable(searchTerm);
  TDbStatementGuard guard(Registered(*mOwner, usable ? KCountZ4VTagFolder_FileSearch_Query
                                                     : KCountZ4VTagFolder_ForDevice_Query));
  guard->BindText(":devicename", name);
  if (usable)
    BindPattern(*guard.Get(), searchTerm);
  if (StepCount(guard, 1) > 0)
    return {name};
  return {};
}

std::vector<TFileData> TZ4VLabelDbComponent::GetDevicePresets(std::uint32_t fileId,
                                                              std::string_view searchTerm) {
  // The file id is bound as a 32-bit signed value; a usable term adds the search pattern.
  const bool usable = SIsSearchTermUsable(searchTerm);
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, usable ? KZ4vQzxdPresetWithSearchQuery : KZ4vQzxdPresetsQuery);
  statement->BindInt(":fileid", static_cast<std::int32_t>(fileId));
  if (usable)
    BindPattern(*statement, searchTerm);
  return SQueryToFileDataVector(std::move(statement));
}

std::vector<TFileData> TZ4VLabelDbComponent::GetPatchesOrDevices(const TString& categoryName,
                                                                 std::string_view searchTerm,
                                                                 bool bareDevices) {
  const bool usable = SIsSearchTermUsable(searchTerm);
  TRefPtr<TDbStatement> statement;
  // Bare devices are matched by the id SBuiltinZolDeviceId gives for the category name, and
  // patches by the name itself; both take the pattern when the term is usable.
  if (bareDevices) {
    statement =
        Registered(*mOwner, usable ? KZ4VBareDevices_FileSearch_Query : KZ4VBareDevicesQuery);
    statement->BindText(":deviceid", SBuiltinZolDeviceId(categoryName));
  } else {
    statement = Registered(*mOwner, usable ? KZ4VPatches_FileSearch_Query : KZ4VPatchesQuery);
    statement->BindText(":devicename", categoryName);
  }
  if (usable)
    BindPattern(*statement, searchTerm);
  return SQueryToFileDataVector(std::move(statement));
}

TPatchRef TZ4VLabelDbComponent::GetPatchRef(std::int32_t fileId) {
  TPatchRef ref;
  // Ids below 1 return a default TPatchRef without querying.
  if (fileId < 1)
    return ref;
  {
    TDbStatementGuard guard(Registered(*mOwner, KGetPatchRefByFileIdQuery));
    guard->BindInt(":fileid", fileId);
    // Column 0 of the first row becomes mFileId, or 0 when there is no row; the scope ends this
    // guard before the name query.
    ref.mFileId = static_cast<std::uint32_t>(StepCount(guard, 1));
  }
  TDbStatementGuard guard(Registered(*mOwner, KGetPatchNameByFileIdQuery));
  guard->BindInt(":fileid", fileId);
  // With no row, mName stays default-constructed.
  if (guard->Step()) {
    guard->CheckColumnCount(1);
    guard->GetText(0, ref.mName);
  }
  return ref;
}
