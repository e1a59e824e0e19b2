#include "quorvan/vesk_library/components/TImportExportDbComponent.h"

#include "Kestos/errors/TException.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include "filedb/RegisteredStatements.h"

using filedb::RunOnFile;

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
