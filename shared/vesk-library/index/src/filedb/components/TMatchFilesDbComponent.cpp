//===- TMatchFilesDbComponent.cpp - Children of a browser folder ------------===//
//
// The ten children statements and the choice among them by hot-swap filter
// and search term.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TMatchFilesDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

using filedb::Registered;

namespace {

// Binds an unsigned value through BindInt, keeping the bit pattern, so a value above 2147483647
// arrives as a negative 32-bit integer.
void BindNumber(TDbStatement& statement, const char* name, std::uint32_t value) {
  statement.BindInt(name, static_cast<std::int32_t>(value));
}

// Files carry their device type as the category's name in their metadata.
void BindDeviceType(TDbStatement& statement, const THotSwapFilter& filter) {
  // Only target kinds 0 and 1 call this; the file-type queries of kinds 2 and 3 bind no device
  // type.
  statement.BindText(":devicetype",
                     SDeviceCategoryName(static_cast<std::int32_t>(filter.mDeviceType)));
}

// The :filekind value is always the filter's mask after SApplyExcludedFileKinds, never the raw
// mFileKindMask.
std::uint32_t Mask(const THotSwapFilter& filter) {
  return SApplyExcludedFileKinds(filter.mFileKindMask);
}

} // namespace

// Keeps a pointer to the owning database, so the component may be used only while that database
// lives, since every query goes through it.
TMatchFilesDbComponent::TMatchFilesDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

// Adds each of the ten children statements to the owner's registry under a name equal to its
// constant's identifier.
void TMatchFilesDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  for (const TNamedStatement& statement :
       {TNamedStatement{"KAllChildrenHotSwapByDeviceTypeAndSearchQuery",
                        KAllChildrenHotSwapByDeviceTypeAndSearchQuery},
        TNamedStatement{"KAllChildrenHotSwapByDeviceTypeQuery",
                        KAllChildrenHotSwapByDeviceTypeQuery},
        TNamedStatement{"KAllChildrenHotSwapByFileTypeAndSearchQuery",
                        KAllChildrenHotSwapByFileTypeAndSearchQuery},
        TNamedStatement{"KAllChildrenHotSwapByFileTypeQuery", KAllChildrenHotSwapByFileTypeQuery},
        TNamedStatement{"KAllChildrenHotSwapChainInKivetAndSearchQuery",
                        KAllChildrenHotSwapChainInKivetAndSearchQuery},
        TNamedStatement{"KAllChildrenHotSwapChainInKivetQuery",
                        KAllChildrenHotSwapChainInKivetQuery},
        TNamedStatement{"KAllChildrenHotSwapInstrumentAndSearchQuery",
                        KAllChildrenHotSwapInstrumentAndSearchQuery},
        TNamedStatement{"KAllChildrenHotSwapInstrumentQuery", KAllChildrenHotSwapInstrumentQuery},
        TNamedStatement{"KAllChildrenSearchQuery", KAllChildrenSearchQuery},
        TNamedStatement{"KAllChildrenWithFileDataQuery", KAllChildrenWithFileDataQuery}})
    registry.Register(statement);
}

std::vector<TFileData> TMatchFilesDbComponent::GetChildren(std::uint32_t fileId,
                                                           std::string_view searchTerm,
                                                           const THotSwapFilter& filter) const {
  // Usability picks between the search and plain variants in every branch below; an unusable term
  // is handled as no search at all, and no :searchstring is bound.
  const bool usable = SIsSearchTermUsable(searchTerm);
  TRefPtr<TDbStatement> statement;
  // A non-empty filter hands both the choice of statement and all binding to the Prepare methods,
  // which give an empty pointer for a target kind above 3.
  if (!filter.IsEmpty()) {
    statement = usable ? PrepareHotSwapSearchQuery(*mOwner, fileId, searchTerm, filter)
                       : PrepareHotSwapQuery(*mOwner, fileId, filter);
  } else {
    // With no filter, the plain children queries take the folder id and every file kind except the
    // excluded ones.
    statement =
        Registered(*mOwner, usable ? KAllChildrenSearchQuery : KAllChildrenWithFileDataQuery);
    BindNumber(*statement, ":fileid", fileId);
    BindNumber(*statement, ":filekind", SApplyExcludedFileKinds(kAllFileKinds));
    if (usable)
      statement->BindUtf8(":searchstring", SMatchExpressionForSearchTerm(searchTerm));
  }
  // The Prepare methods return an empty pointer for an unknown target kind, e.g. mTargetKind 4;
  // the caller then gets an empty vector, not the folder's unfiltered children.
  if (!statement)
    return {};
  return SQueryToFileDataVector(std::move(statement));
}

// Target kind 0 splits on device type, kind 1 binds both device type and kind mask, and kinds 2
// and 3 share the file-type query; :fileid is bound last on whichever statement was chosen.
TRefPtr<TDbStatement> TMatchFilesDbComponent::PrepareHotSwapQuery(const TFileDatabase& owner,
                                                                  std::uint32_t fileId,
                                                                  const THotSwapFilter& filter) {
  TRefPtr<TDbStatement> statement;
  switch (filter.mTargetKind) {
  case 0:
    // Device type 1 is the only case here that adds a :filekind mask; any other device type
    // filters by device type alone.
    if (filter.mDeviceType == 1) {
      statement = Registered(owner, KAllChildrenHotSwapInstrumentQuery);
      BindNumber(*statement, ":filekind", Mask(filter));
    } else {
      statement = Registered(owner, KAllChildrenHotSwapByDeviceTypeQuery);
    }
    BindDeviceType(*statement, filter);
    break;
  case 1:
    statement = Registered(owner, KAllChildrenHotSwapChainInKivetQuery);
    BindDeviceType(*statement, filter);
    BindNumber(*statement, ":filekind", Mask(filter));
    break;
  case 2:
  case 3:
    statement = Registered(owner, KAllChildrenHotSwapByFileTypeQuery);
    BindNumber(*statement, ":filekind", Mask(filter));
    break;
  // Any other target kind binds nothing and returns an empty pointer, which GetChildren turns into
  // an empty result.
  default:
    return {};
  }
  BindNumber(*statement, ":fileid", fileId);
  return statement;
}

// Mirrors PrepareHotSwapQuery case for case with the search variants, then binds the match
// expression; GetChildren calls it only once the term has been found usable.
TRefPtr<TDbStatement>
TMatchFilesDbComponent::PrepareHotSwapSearchQuery(const TFileDatabase& owner, std::uint32_t fileId,
                                                  std::string_view searchTerm,
                                                  const THotSwapFilter& filter) {
  TRefPtr<TDbStatement> statement;
  switch (filter.mTargetKind) {
  case 0:
    if (filter.mDeviceType == 1) {
      statement = Registered(owner, KAllChildrenHotSwapInstrumentAndSearchQuery);
      BindNumber(*statement, ":filekind", Mask(filter));
    } else {
      statement = Registered(owner, KAllChildrenHotSwapByDeviceTypeAndSearchQuery);
    }
    BindDeviceType(*statement, filter);
    break;
  case 1:
    statement = Registered(owner, KAllChildrenHotSwapChainInKivetAndSearchQuery);
    BindDeviceType(*statement, filter);
    BindNumber(*statement, ":filekind", Mask(filter));
    break;
  case 2:
  case 3:
    statement = Registered(owner, KAllChildrenHotSwapByFileTypeAndSearchQuery);
    BindNumber(*statement, ":filekind", Mask(filter));
    break;
  default:
    return {};
  }
  BindNumber(*statement, ":fileid", fileId);
  // Unlike the pack and plug-in labels, which use BindPattern, the children search binds the
  // expression SMatchExpressionForSearchTerm builds from the term.
  statement->BindUtf8(":searchstring", SMatchExpressionForSearchTerm(searchTerm));
  return statement;
}
