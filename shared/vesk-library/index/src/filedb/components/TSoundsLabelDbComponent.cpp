//===- TSoundsLabelDbComponent.cpp - The sounds label -----------------------===//
//
// The four tag-folder statements and the filter test that decides whether
// the label offers instruments at all.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TSoundsLabelDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

using filedb::Registered;

namespace {

// Instruments are offered for an instrument target, for target kind 3
// whatever its device type, and without a device type for kinds 0 and 3.
bool OffersInstruments(const THotSwapFilter& filter) {
  // Examples: device type 2 with kind 3 gives true, device type 2 with kind 0 gives false, and
  // device type 0 with kind 1 gives false.
  if (filter.mDeviceType != 0)
    return filter.mDeviceType == 1 || filter.mTargetKind == 3;
  return filter.mTargetKind == 0 || filter.mTargetKind == 3;
}

void BindFixedValues(TDbStatement& statement) {
  // Both the tag-folder and the file queries take these two constants, so every statement in this
  // file is bound here before its own parameters.
  statement.BindInt(":devicetype", TSoundsLabelDbComponent::kInstrumentDeviceType);
  statement.BindInt(":groupid", TSoundsLabelDbComponent::kTagFolderGroupId);
}

} // namespace

TSoundsLabelDbComponent::TSoundsLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

void TSoundsLabelDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  // Registers the four statements that FindTagFolders and PrepareFilesForTagFolderQuery choose
  // between.
  for (const TNamedStatement& statement :
       {TNamedStatement{"KFindSoundsFilesForTagFolder", KFindSoundsFilesForTagFolder},
        TNamedStatement{"KFindSoundsFilesForTagFolder_FilterSearchQuery",
                        KFindSoundsFilesForTagFolder_FilterSearchQuery},
        TNamedStatement{"KFindSoundsTagFoldersQuery", KFindSoundsTagFoldersQuery},
        TNamedStatement{"KFindSoundsTagFolders_FilterSearchQuery",
                        KFindSoundsTagFolders_FilterSearchQuery}})
    registry.Register(statement);
}

std::vector<TString> TSoundsLabelDbComponent::FindTagFolders(std::string_view searchTerm,
                                                             const THotSwapFilter& filter) const {
  // A filter that offers no instruments yields no folders, and no query runs.
  if (!OffersInstruments(filter))
    return {};
  // A usable term picks the search variant and adds the pattern binding; otherwise the plain query
  // runs with only the fixed values bound.
  const bool usable = SIsSearchTermUsable(searchTerm);
  TDbStatementGuard guard(Registered(*mOwner, usable ? KFindSoundsTagFolders_FilterSearchQuery
                                                     : KFindSoundsTagFoldersQuery));
  BindFixedValues(*guard.Get());
  if (usable)
    filedb::BindPattern(*guard.Get(), searchTerm);
  std::vector<TString> names;
  // One name per row, in the order the query returns them.
  while (guard->Step()) {
    guard->CheckColumnCount(1);
    TString name;
    guard->GetString(0, name);
    names.push_back(std::move(name));
  }
  return names;
}

// Returns the bound statement without stepping it, and FindFilesForTagFolder reads it. No filter
// test applies here, only the tag folder name and the optional search term.
TRefPtr<TDbStatement>
TSoundsLabelDbComponent::PrepareFilesForTagFolderQuery(const TString& tagFolderName,
                                                       std::string_view searchTerm) const {
  const bool usable = SIsSearchTermUsable(searchTerm);
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, usable ? KFindSoundsFilesForTagFolder_FilterSearchQuery
                                 : KFindSoundsFilesForTagFolder);
  BindFixedValues(*statement);
  statement->BindText(":vfoldername", tagFolderName);
  if (usable)
    filedb::BindPattern(*statement, searchTerm);
  return statement;
}

std::vector<TFileData>
TSoundsLabelDbComponent::FindFilesForTagFolder(const TString& tagFolderName,
                                               std::string_view searchTerm) const {
  return SQueryToFileDataVector(PrepareFilesForTagFolderQuery(tagFolderName, searchTerm));
}
