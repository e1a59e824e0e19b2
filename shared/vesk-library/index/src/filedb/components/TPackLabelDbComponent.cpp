//===- TPackLabelDbComponent.cpp - The pack label ---------------------------===//
//
// The twelve pack statements and the choice among them by hot-swap filter
// and search term.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <cstdint>
#include <string>

using filedb::BindPattern;
using filedb::Registered;

namespace {

// Binds with the same bit-preserving cast from unsigned to signed; here it also carries the device
// type, as a number.
void BindNumber(TDbStatement& statement, const char* name, std::uint32_t value) {
  statement.BindInt(name, static_cast<std::int32_t>(value));
}

} // namespace

TPackLabelDbComponent::TPackLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

// Adds each of the twelve pack statements to the owner's registry under a name equal to its
// constant's identifier.
void TPackLabelDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  for (const TNamedStatement& statement :
       {TNamedStatement{"KLoadAllAvailablePacksQuery", KLoadAllAvailablePacksQuery},
        TNamedStatement{"KLoadAllPacksQuery", KLoadAllPacksQuery},
        TNamedStatement{"KLoadAllPacksQuery_FilterByFileTypeQuery",
                        KLoadAllPacksQuery_FilterByFileTypeQuery},
        TNamedStatement{"KLoadAllPacks_ChainInInstrumentHotswapQuery",
                        KLoadAllPacks_ChainInInstrumentHotswapQuery},
        TNamedStatement{"KLoadAllPacks_ChainInInstrumentSearchHotswapQuery",
                        KLoadAllPacks_ChainInInstrumentSearchHotswapQuery},
        TNamedStatement{"KLoadAllPacks_HotswapQuery", KLoadAllPacks_HotswapQuery},
        TNamedStatement{"KLoadAllPacks_InstrumentHotswapQuery",
                        KLoadAllPacks_InstrumentHotswapQuery},
        TNamedStatement{"KLoadAllPacks_InstrumentSearchHotswapQuery",
                        KLoadAllPacks_InstrumentSearchHotswapQuery},
        TNamedStatement{"KLoadAllPacks_SearchAndFilterByFileTypeQuery",
                        KLoadAllPacks_SearchAndFilterByFileTypeQuery},
        TNamedStatement{"KLoadAllPacks_SearchHotswapQuery", KLoadAllPacks_SearchHotswapQuery},
        TNamedStatement{"KLoadAllPacks_SearchQuery", KLoadAllPacks_SearchQuery},
        TNamedStatement{"KLoadAllUnavailablePacksQuery", KLoadAllUnavailablePacksQuery}})
    registry.Register(statement);
}

// Chooses one of five statement pairs, taking the search or plain member by the term's usability,
// and binds only what that statement takes; unlike the children queries it never returns early.
TRefPtr<TDbStatement> TPackLabelDbComponent::PreparePacksQuery(const TFileDatabase& owner,
                                                               std::string_view searchTerm,
                                                               const THotSwapFilter& filter) {
  const bool usable = SIsSearchTermUsable(searchTerm);
  // The mask is computed for every case, though only the instrument, chain and file-type branches
  // bind it.
  const std::uint32_t mask = SApplyExcludedFileKinds(filter.mFileKindMask);
  TRefPtr<TDbStatement> statement;
  // An empty filter and a target kind above 3 both fall back to all packs, whereas the children
  // component returns nothing for kinds above 3.
  if (filter.IsEmpty() || filter.mTargetKind > 3) {
    statement = Registered(owner, usable ? KLoadAllPacks_SearchQuery : KLoadAllPacksQuery);
  } else if (filter.mTargetKind == 0 && filter.mDeviceType == 1) {
    statement = Registered(owner, usable ? KLoadAllPacks_InstrumentSearchHotswapQuery
                                         : KLoadAllPacks_InstrumentHotswapQuery);
    // The device type is bound as its number here, not as the category name that the children and
    // plug-in queries bind.
    BindNumber(*statement, ":devicetype", filter.mDeviceType);
    BindNumber(*statement, ":filekind", mask);
  } else if (filter.mTargetKind == 0) {
    statement =
        Registered(owner, usable ? KLoadAllPacks_SearchHotswapQuery : KLoadAllPacks_HotswapQuery);
    BindNumber(*statement, ":devicetype", filter.mDeviceType);
  } else if (filter.mTargetKind == 1) {
    statement = Registered(owner, usable ? KLoadAllPacks_ChainInInstrumentSearchHotswapQuery
                                         : KLoadAllPacks_ChainInInstrumentHotswapQuery);
    BindNumber(*statement, ":devicetype", filter.mDeviceType);
    BindNumber(*statement, ":filekind", mask);
  } else {
    // Target kinds 2 and 3 reach this branch and filter by file kind alone, with no device type.
    statement = Registered(owner, usable ? KLoadAllPacks_SearchAndFilterByFileTypeQuery
                                         : KLoadAllPacksQuery_FilterByFileTypeQuery);
    BindNumber(*statement, ":filekind", mask);
  }
  // The pattern is bound only for a usable term; an unusable term runs the plain query as if no
  // term were given.
  if (usable)
    BindPattern(*statement, searchTerm);
  return statement;
}

std::vector<TPackData> TPackLabelDbComponent::LoadPacks(const TFileDatabase& owner,
                                                        std::string_view searchTerm,
                                                        const THotSwapFilter& filter) {
  return SQueryToPackDataVector(PreparePacksQuery(owner, searchTerm, filter));
}

TPackLabelDbComponent::TPacksByName
TPackLabelDbComponent::SQueryToFileDataMap(const char* sql, const TFileDatabase& owner) {
  TPacksByName packs;
  // try_emplace keeps the first pack read for each name, so any later pack with the same name is
  // left out of the map.
  for (TPackData& pack : SQueryToPackDataVector(Registered(owner, sql)))
    packs.try_emplace(pack.mName, std::move(pack));
  return packs;
}
