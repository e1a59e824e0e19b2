//===- TByFileTypeLabelDbComponent.cpp - Files by kind ----------------------===//

#include "quorvan/vesk_library/components/TByFileTypeLabelDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileDatabase.h"

using filedb::Registered;

// Keeps only the address of the owning database, so the database has to outlive this component.
TByFileTypeLabelDbComponent::TByFileTypeLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

// Adds the filtered and unfiltered mask statements to the owner's registry under their own names,
// and PrepareMaskQuery later fetches them through Registered.
void TByFileTypeLabelDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  for (const TNamedStatement& statement :
       {TNamedStatement{"KAllFilesOrFoldersForMaskFilteredQuery",
                        KAllFilesOrFoldersForMaskFilteredQuery},
        TNamedStatement{"KAllFilesOrFoldersForMaskQuery", KAllFilesOrFoldersForMaskQuery}})
    registry.Register(statement);
}

TRefPtr<TDbStatement>
TByFileTypeLabelDbComponent::PrepareMaskQuery(std::string_view searchTerm,
                                              std::uint32_t fileKindMask) const {
  // The excluded kinds are cleared from the caller's mask whether or not a search term is given.
  const std::uint32_t kinds = SApplyExcludedFileKinds(fileKindMask);
  const bool usable = SIsSearchTermUsable(searchTerm);
  // A usable term selects the filtered statement, and only that statement gets the pattern bound.
  // Any other term falls back to the unfiltered statement with no pattern.
  TRefPtr<TDbStatement> statement = Registered(
      *mOwner, usable ? KAllFilesOrFoldersForMaskFilteredQuery : KAllFilesOrFoldersForMaskQuery);
  if (usable)
    filedb::BindPattern(*statement, searchTerm);
  // The unsigned mask is bound as a signed 32-bit integer. A mask with bit 31 set arrives as a
  // negative number with the same bits.
  statement->BindInt(":filekind", static_cast<std::int32_t>(kinds));
  return statement;
}

std::vector<TFileData>
TByFileTypeLabelDbComponent::GetFilesOrFoldersForMask(std::string_view searchTerm,
                                                      std::uint32_t fileKindMask) const {
  // Builds the statement, runs it, and reads every row into a TFileData.
  return SQueryToFileDataVector(PrepareMaskQuery(searchTerm, fileKindMask));
}
