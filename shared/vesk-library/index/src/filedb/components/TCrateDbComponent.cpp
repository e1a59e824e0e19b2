//===- TCrateDbComponent.cpp - Grandchildren of a browser folder ------------===//
//
// The three grandchildren statements and the choice among them by hot-swap
// filter and search term.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TCrateDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

using filedb::Registered;

// Keeps only the address of the owning database, so the database has to outlive this component.
TCrateDbComponent::TCrateDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

// Registers the three grandchildren statements that GetGrandChildren chooses among.
void TCrateDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  for (const TNamedStatement& statement :
       {TNamedStatement{"KAllGrandChildrenHotSwapQuery", KAllGrandChildrenHotSwapQuery},
        TNamedStatement{"KAllGrandChildrenSearchQuery", KAllGrandChildrenSearchQuery},
        TNamedStatement{"KAllGrandChildrenWithFileDataQuery", KAllGrandChildrenWithFileDataQuery}})
    registry.Register(statement);
}

std::vector<TFileData> TCrateDbComponent::GetGrandChildren(std::int32_t grandparentId,
                                                           std::string_view searchTerm,
                                                           const THotSwapFilter& filter) const {
  // A grandparent id of zero or below returns an empty list without touching the database.
  if (grandparentId <= 0)
    return {};
  // Under a filter only a file-kind target or an instrument leads anywhere.
  if (!filter.IsEmpty() && filter.mTargetKind != 2 && filter.mDeviceType != 1)
    return {};
  const bool usable = SIsSearchTermUsable(searchTerm);
  // With no filter all kinds are used, otherwise the filter's mask. Excluded kinds are cleared in
  // both cases.
  const std::uint32_t mask =
      SApplyExcludedFileKinds(filter.IsEmpty() ? kAllFileKinds : filter.mFileKindMask);
  TRefPtr<TDbStatement> statement;
  // A usable term always takes the search statement, whatever the filter. Without one, an empty
  // filter takes the file-data statement and any other filter takes the hot-swap statement.
  if (usable)
    statement = Registered(*mOwner, KAllGrandChildrenSearchQuery);
  else
    statement = Registered(*mOwner, filter.IsEmpty() ? KAllGrandChildrenWithFileDataQuery
                                                     : KAllGrandChildrenHotSwapQuery);
  statement->BindInt(":grandparentid", grandparentId);
  statement->BindInt(":filekind", static_cast<std::int32_t>(mask));
  // Unlike the other components, the term is turned into a match expression and bound as
  // :searchstring rather than through BindPattern.
  if (usable)
    statement->BindUtf8(":searchstring", SMatchExpressionForSearchTerm(searchTerm));
  return SQueryToFileDataVector(std::move(statement));
}
