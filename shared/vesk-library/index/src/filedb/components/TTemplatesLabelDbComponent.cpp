//===- TTemplatesLabelDbComponent.cpp - Template songs ----------------------===//

#include "quorvan/vesk_library/components/TTemplatesLabelDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileDatabase.h"

using filedb::Registered;

TTemplatesLabelDbComponent::TTemplatesLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

// Registers the plain and the filtered template-song queries that PrepareTemplateSongsQuery picks
// from.
void TTemplatesLabelDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  for (const TNamedStatement& statement :
       {TNamedStatement{"KAllSongsFromProjectTemplatesFilteredQuery",
                        KAllSongsFromProjectTemplatesFilteredQuery},
        TNamedStatement{"KAllSongsFromProjectTemplatesQuery", KAllSongsFromProjectTemplatesQuery}})
    registry.Register(statement);
}

TRefPtr<TDbStatement>
TTemplatesLabelDbComponent::PrepareTemplateSongsQuery(std::string_view searchTerm) const {
  // An unusable term returns the plain query with nothing bound; otherwise the filtered query gets
  // the search pattern.
  if (!SIsSearchTermUsable(searchTerm))
    return Registered(*mOwner, KAllSongsFromProjectTemplatesQuery);
  TRefPtr<TDbStatement> statement = Registered(*mOwner, KAllSongsFromProjectTemplatesFilteredQuery);
  filedb::BindPattern(*statement, searchTerm);
  return statement;
}

std::vector<TFileData>
TTemplatesLabelDbComponent::GetTemplateSongs(std::string_view searchTerm) const {
  // Turns the prepared statement's rows into file data through SQueryToFileDataVector.
  return SQueryToFileDataVector(PrepareTemplateSongsQuery(searchTerm));
}
