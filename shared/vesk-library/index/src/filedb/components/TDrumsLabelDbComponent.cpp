//===- TDrumsLabelDbComponent.cpp - The drums label -------------------------===//
//
// The sixteen drum statements, the virtual-folder mode of a hot-swap filter
// and the choice of the plain or search variant by the search term.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TDrumsLabelDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/vesk_library/BuiltinDevices.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <string>

using filedb::BindPattern;
using filedb::Registered;

namespace {

// The file-type number of the device preset.
constexpr std::uint32_t kDevicePresetFileType = 16;

// Binds the drum-hits group and the audio file kinds, the kinds only after SApplyExcludedFileKinds
// has dropped the excluded ones; all five Prepare methods below bind these two values, so every
// sample and virtual-folder statement needs :groupid and :audiofilekind.
void BindGroupAndAudioKinds(TDbStatement& statement) {
  statement.BindInt(":groupid", TDrumsLabelDbComponent::kDrumHitsGroup);
  statement.BindInt(":audiofilekind", static_cast<std::int32_t>(SApplyExcludedFileKinds(
                                          TDrumsLabelDbComponent::kAudioFileKinds)));
}

// The values that pick kit presets and instrument presets.
void BindPresetTests(TDbStatement& statement) {
  statement.BindText(":devicename", SInstrumentKivetLabel());
  // The statement compares a type id, so the file-type number is turned into one through
  // AFileTypes before it is bound.
  statement.BindInt64(":qdvfileid", AFileTypes::TypeIdForFileType(kDevicePresetFileType));
  statement.BindText(":devicetype", SInstrumentLabel());
}

// Takes over the statement through the guard, checks that each row has one column and collects
// that column as text in row order; a query with no rows gives an empty vector.
std::vector<TString> ReadNames(TRefPtr<TDbStatement> statement) {
  TDbStatementGuard guard(std::move(statement));
  std::vector<TString> names;
  while (guard->Step()) {
    guard->CheckColumnCount(1);
    TString name;
    guard->GetText(0, name);
    names.push_back(std::move(name));
  }
  return names;
}

// Steps once: whether a row with a value above 0 came.
bool ReadExists(TRefPtr<TDbStatement> statement) {
  // The guard holds the statement for this single Step; any later rows are never read.
  TDbStatementGuard guard(std::move(statement));
  if (!guard->Step())
    return false;
  guard->CheckColumnCount(1);
  std::int32_t value = 0;
  return guard->GetInt(0, value) > 0;
}

// The single name the drums label offers; DoVirtualFoldersExist returns either this list or an
// empty one.
std::vector<TString> DrumHits() {
  return {SDrumHitsLabel()};
}

} // namespace

// Keeps a pointer to the owning database, and every statement lookup below goes through it, so the
// owner has to outlive the component.
TDrumsLabelDbComponent::TDrumsLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

// Registers the plain and the search variant of eight queries with the owner's registry; the
// methods below fetch them by these constants, so this has to run before any of them.
void TDrumsLabelDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  QVN_REGISTER(KAllDrumKivetsQuery);
  QVN_REGISTER(KAllDrumKivets_FilterSearchQuery);
  QVN_REGISTER(KBareDrumKivetFromCoreLibraryQuery);
  QVN_REGISTER(KBareDrumKivetFromCoreLibraryWithSearchQuery);
  QVN_REGISTER(KDoVirtualFoldersExistForAudioFilesQuery);
  QVN_REGISTER(KDoVirtualFoldersExistForAudioFilesWithSearchQuery);
  QVN_REGISTER(KDoVirtualFoldersExistQuery);
  QVN_REGISTER(KDoVirtualFoldersExistWithSearchQuery);
  QVN_REGISTER(KFindFilesInFolderForHotSwapSamplesQuery);
  QVN_REGISTER(KFindFilesInFolderForHotSwapSamplesWithSearchQuery);
  QVN_REGISTER(KFindFilesInVirtualFolderQuery);
  QVN_REGISTER(KFindFilesInVirtualFolderWithSearchQuery);
  QVN_REGISTER(KFindVirtualFoldersForSamplesQuery);
  QVN_REGISTER(KFindVirtualFoldersForSamplesWithSearchQuery);
  QVN_REGISTER(KFindVirtualFoldersQuery);
  QVN_REGISTER(KFindVirtualFoldersWithSearchQuery);
}

// Turns a filter into how much of the drums virtual folders it admits, testing emptiness first and
// then the target kind: kind 0 admits the target only with device type 1, kinds 1 and 3 always
// admit it, kind 2 admits only samples, and any other kind admits nothing.
TDrumsLabelDbComponent::EVirtualFolderMode
TDrumsLabelDbComponent::SDrumsVirtualFolderMode(const THotSwapFilter& filter) {
  if (filter.IsEmpty())
    return kModeEverything;
  switch (filter.mTargetKind) {
  case 0:
    return filter.mDeviceType == 1 ? kModeEverythingForTarget : kModeNothing;
  case 1:
  case 3:
    return kModeEverythingForTarget;
  case 2:
    // The mask has to equal kAudioFileKinds exactly: a mask holding the audio kinds plus one more
    // kind bit, or only some of them, gives kModeNothing.
    return filter.mFileKindMask == kAudioFileKinds ? kModeSamplesOnly : kModeNothing;
  default:
    return kModeNothing;
  }
}

// Stricter than SDrumsVirtualFolderMode: target kinds 1 and 2 pass there but not here, so with
// kind 1 the virtual folders show while the kivet lists stay empty.
bool TDrumsLabelDbComponent::SDrumKivetsFitFilter(const THotSwapFilter& filter) {
  return filter.IsEmpty() || (filter.mTargetKind == 0 && filter.mDeviceType == 1) ||
         filter.mTargetKind == 3;
}

// An unusable term takes the plain statement with nothing bound, so the term is dropped rather
// than matched; a usable one takes the search variant with the pattern bound.
std::vector<TFileData> TDrumsLabelDbComponent::GetAllDrumKivets(std::string_view searchTerm,
                                                                const THotSwapFilter& filter) {
  if (!SDrumKivetsFitFilter(filter))
    return {};
  if (!SIsSearchTermUsable(searchTerm))
    return SQueryToFileDataVector(Registered(*mOwner, KAllDrumKivetsQuery));
  TRefPtr<TDbStatement> statement = Registered(*mOwner, KAllDrumKivets_FilterSearchQuery);
  BindPattern(*statement, searchTerm);
  return SQueryToFileDataVector(std::move(statement));
}

// Same flow as GetAllDrumKivets, over the bare-kivet statements.
std::vector<TFileData> TDrumsLabelDbComponent::GetBareDrumKivet(std::string_view searchTerm,
                                                                const THotSwapFilter& filter) {
  if (!SDrumKivetsFitFilter(filter))
    return {};
  if (!SIsSearchTermUsable(searchTerm))
    return SQueryToFileDataVector(Registered(*mOwner, KBareDrumKivetFromCoreLibraryQuery));
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, KBareDrumKivetFromCoreLibraryWithSearchQuery);
  BindPattern(*statement, searchTerm);
  return SQueryToFileDataVector(std::move(statement));
}

// Answers with the drum-hits name or with nothing; a query runs only in the samples-only mode, or
// in the other admitting modes with a usable term, and then its first row decides.
std::vector<TString> TDrumsLabelDbComponent::DoVirtualFoldersExist(std::string_view searchTerm,
                                                                   const THotSwapFilter& filter) {
  const EVirtualFolderMode mode = SDrumsVirtualFolderMode(filter);
  const bool usable = SIsSearchTermUsable(searchTerm);
  // The entry is offered without a look: its folders are found on opening.
  if (!usable && (mode == kModeEverything || mode == kModeEverythingForTarget))
    return DrumHits();
  if (mode == kModeNothing)
    return {};
  TRefPtr<TDbStatement> statement;
  // Samples-only picks the audio existence statement itself, plain or search by the term, so an
  // unusable term still runs a query here.
  if (mode == kModeSamplesOnly) {
    statement = PrepareAudioFoldersExistQuery(searchTerm);
  } else {
    // Only reached with a usable term, since the early return took every unusable one in these
    // modes; that is why the search variant is used without a choice.
    statement = Registered(*mOwner, KDoVirtualFoldersExistWithSearchQuery);
    PrepareVirtualFoldersQuery(*statement, searchTerm);
  }
  return ReadExists(std::move(statement)) ? DrumHits() : std::vector<TString>();
}

// Unlike DoVirtualFoldersExist, a query always runs unless the mode is kModeNothing; the
// samples-only mode lists the sample folders, and the other modes list the virtual folders with
// the preset tests bound as well.
std::vector<TString> TDrumsLabelDbComponent::FindVirtualFolders(std::string_view searchTerm,
                                                                const THotSwapFilter& filter) {
  const EVirtualFolderMode mode = SDrumsVirtualFolderMode(filter);
  if (mode == kModeNothing)
    return {};
  if (mode == kModeSamplesOnly)
    return ReadNames(PrepareSampleFoldersQuery(searchTerm));
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, SIsSearchTermUsable(searchTerm) ? KFindVirtualFoldersWithSearchQuery
                                                          : KFindVirtualFoldersQuery);
  PrepareVirtualFoldersQuery(*statement, searchTerm);
  return ReadNames(std::move(statement));
}

// Same branching as FindVirtualFolders, narrowed to the files of the named virtual folder.
std::vector<TFileData> TDrumsLabelDbComponent::FindFilesInVirtualFolder(
    const TString& virtualFolderName, std::string_view searchTerm, const THotSwapFilter& filter) {
  const EVirtualFolderMode mode = SDrumsVirtualFolderMode(filter);
  if (mode == kModeNothing)
    return {};
  if (mode == kModeSamplesOnly)
    return SQueryToFileDataVector(PrepareHotSwapSamplesQuery(searchTerm, virtualFolderName));
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, SIsSearchTermUsable(searchTerm) ? KFindFilesInVirtualFolderWithSearchQuery
                                                          : KFindFilesInVirtualFolderQuery);
  PrepareVirtualFolderFilesQuery(*statement, searchTerm, virtualFolderName);
  return SQueryToFileDataVector(std::move(statement));
}

// The term is tested once, and that one result both picks the variant and decides the pattern
// binding, so the plain statement is never given a pattern.
TRefPtr<TDbStatement>
TDrumsLabelDbComponent::PrepareHotSwapSamplesQuery(std::string_view searchTerm,
                                                   const TString& virtualFolderName) {
  const bool usable = SIsSearchTermUsable(searchTerm);
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, usable ? KFindFilesInFolderForHotSwapSamplesWithSearchQuery
                                 : KFindFilesInFolderForHotSwapSamplesQuery);
  BindGroupAndAudioKinds(*statement);
  statement->BindText(":vfoldername", virtualFolderName);
  if (usable)
    BindPattern(*statement, searchTerm);
  return statement;
}

// Binds onto a statement the caller chose; the caller must take the search variant exactly when
// SIsSearchTermUsable holds, because the pattern is bound here by that same test.
void TDrumsLabelDbComponent::PrepareVirtualFolderFilesQuery(TDbStatement& statement,
                                                            std::string_view searchTerm,
                                                            const TString& virtualFolderName) {
  BindPresetTests(statement);
  BindGroupAndAudioKinds(statement);
  statement.BindText(":vfoldername", virtualFolderName);
  if (SIsSearchTermUsable(searchTerm))
    BindPattern(statement, searchTerm);
}

TRefPtr<TDbStatement>
TDrumsLabelDbComponent::PrepareSampleFoldersQuery(std::string_view searchTerm) {
  const bool usable = SIsSearchTermUsable(searchTerm);
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, usable ? KFindVirtualFoldersForSamplesWithSearchQuery
                                 : KFindVirtualFoldersForSamplesQuery);
  BindGroupAndAudioKinds(*statement);
  if (usable)
    BindPattern(*statement, searchTerm);
  return statement;
}

TRefPtr<TDbStatement>
TDrumsLabelDbComponent::PrepareAudioFoldersExistQuery(std::string_view searchTerm) {
  const bool usable = SIsSearchTermUsable(searchTerm);
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, usable ? KDoVirtualFoldersExistForAudioFilesWithSearchQuery
                                 : KDoVirtualFoldersExistForAudioFilesQuery);
  BindGroupAndAudioKinds(*statement);
  if (usable)
    BindPattern(*statement, searchTerm);
  return statement;
}

// PrepareVirtualFolderFilesQuery without the folder name: the preset tests, the group and the
// kinds, then the pattern for a usable term.
void TDrumsLabelDbComponent::PrepareVirtualFoldersQuery(TDbStatement& statement,
                                                        std::string_view searchTerm) {
  BindPresetTests(statement);
  BindGroupAndAudioKinds(statement);
  if (SIsSearchTermUsable(searchTerm))
    BindPattern(statement, searchTerm);
}
