//===- browser/RescanSlots.cpp - Start-up rescan test and tree moves -----===//
//
// The browser's guarded ways to the rescan helpers of the file database.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

bool LFileSystem::CheckForRescanOnStart() {
  TFileDatabase* database = GetDatabase();
  return database && database->CheckForRescanOnStart();
}

void LFileSystem::MoveTreeToPath(const quorvan::filesystem::path& oldPath,
                                 const quorvan::filesystem::path& newPath) {
  if (TFileDatabase* database = GetDatabase())
    database->MoveRowOfPath(oldPath, newPath);
}
