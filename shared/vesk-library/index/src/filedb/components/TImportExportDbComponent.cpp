#include "quorvan/vesk_library/components/TImportExportDbComponent.h"

#include "Kestos/errors/TException.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include "filedb/RegisteredStatements.h"

using filedb::Registered;
using filedb::RunOnFile;

TImportExportDbComponent::TImportExportDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

void TImportExportDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  registry.Register(TNamedStatement{"KSetPendingExportFlagForColoredFileStmt",
                                    KSetPendingExportFlagForColoredFileStmt});
  registry.Register(TNamedStatement{"KSetPendingReimportFlagForFolderStmt",
                                    KSetPendingReimportFlagForFolderStmt});
  registry.Register(
      TNamedStatement{"KSetAllColorsAndPendingExportStmt", KSetAllColorsAndPendingExportStmt});
  registry.Register(TNamedStatement{"KSetAllColorsStmt", KSetAllColorsStmt});
}

void TImportExportDbComponent::SetPendingReimportFlagForFolder(std::int32_t fileId) {
  if (fileId >= 1)
    RunOnFile(*mOwner, KSetPendingReimportFlagForFolderStmt, fileId);
}

void TImportExportDbComponent::SetPendingExportFlagForColoredFile(std::int32_t fileId) {
  if (fileId >= 1)
    RunOnFile(*mOwner, KSetPendingExportFlagForColoredFileStmt, fileId);
}

void TImportExportDbComponent::SetAllColors(std::int32_t fileId, std::uint32_t colors,
                                            bool markPendingExport) {
  filedb::TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(Registered(
        *mOwner, markPendingExport ? KSetAllColorsAndPendingExportStmt : KSetAllColorsStmt));
    guard->BindInt64(":colors", colors);
    guard->BindInt64(":fileid", fileId);
    guard->Exec();
  }
  transaction.Commit();
}
