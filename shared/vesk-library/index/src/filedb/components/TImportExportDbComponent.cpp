#include "quorvan/vesk_library/components/TImportExportDbComponent.h"

#include "Kestos/errors/TException.h"
#include "quorvan/vesk_library/TFileDatabase.h"

namespace {

void RunOnFile(const TFileDatabase& database, const char* sql, std::int32_t fileId) {
  TDbStatement* statement = database.FindStatement(sql);
  if (!statement)
    throw TException(NDatabaseTexts::sErrorDatabaseError, TString("statement not registered"));
  TDbStatementGuard guard(statement);
  guard->BindInt64(":fileid", fileId);
  guard->Exec();
}

} // namespace

TImportExportDbComponent::TImportExportDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

void TImportExportDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  registry.Register(TNamedStatement{"KSetPendingExportFlagForColoredFileStmt",
                                    KSetPendingExportFlagForColoredFileStmt});
  registry.Register(TNamedStatement{"KSetPendingReimportFlagForFolderStmt",
                                    KSetPendingReimportFlagForFolderStmt});
}

void TImportExportDbComponent::SetPendingReimportFlagForFolder(std::int32_t fileId) {
  if (fileId >= 1)
    RunOnFile(*mOwner, KSetPendingReimportFlagForFolderStmt, fileId);
}

void TImportExportDbComponent::SetPendingExportFlagForColoredFile(std::int32_t fileId) {
  if (fileId >= 1)
    RunOnFile(*mOwner, KSetPendingExportFlagForColoredFileStmt, fileId);
}
