//===- TZ4VCommonDbComponent.cpp - Patching-product files by subtype -------===//

#include "quorvan/vesk_library/components/TZ4VCommonDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

using filedb::Registered;

TZ4VCommonDbComponent::TZ4VCommonDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

void TZ4VCommonDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  // Registers the two variants that GetSubtypeFileIds chooses between.
  registry.Register(TNamedStatement{"KZ4VSubtypeQuery", KZ4VSubtypeQuery});
  registry.Register(
      TNamedStatement{"KZ4VSubtypeWithProductIdQuery", KZ4VSubtypeWithProductIdQuery});
}

std::vector<std::int32_t>
TZ4VCommonDbComponent::GetSubtypeFileIds(std::uint32_t subtype,
                                         std::optional<std::uint32_t> productId) {
  // A product id selects the variant that also binds :productid. Both ids are bound as 32-bit
  // signed values, and the result is the list of matching file ids.
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, productId ? KZ4VSubtypeWithProductIdQuery : KZ4VSubtypeQuery);
  statement->BindInt(":subtype", static_cast<std::int32_t>(subtype));
  if (productId)
    statement->BindInt(":productid", static_cast<std::int32_t>(*productId));
  return SQueryToFileIdVector(std::move(statement));
}
