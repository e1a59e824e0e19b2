//===- browser/ColorSlots.cpp - Colours and pack lists ---------------------===//
//
// The browser's guarded ways to the colour edits and the pack-list sync of
// the import and export component, and their posted forms.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/IAsyncFileRegister.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"

namespace {

// Ids below 1 count as no database.
TImportExportDbComponent* ImportExportFor(TFileDatabase* database, std::uint32_t fileId) {
  // Answers the component only when a usable database is open and the id is at least 1. A file id
  // of 0 gives null, so each colour edit below skips its work without any error. GetDatabase also
  // counts a corrupt or detached database as none.
  return database && fileId >= 1 ? &database->GetImportExport() : nullptr;
}

} // namespace

// The unsigned id is cast to the signed id the component takes. Ids at or above 2^31 are not
// range-checked here.
void LFileSystem::SetColor(std::uint32_t fileId, std::int32_t colorIndex, bool set) {
  if (TImportExportDbComponent* component = ImportExportFor(GetDatabase(), fileId))
    component->SetColor(static_cast<std::int32_t>(fileId), colorIndex, set);
}

// Passes true as the third argument. The signed overload in the import and export interface passes
// false for the same call.
void LFileSystem::SetAllColors(std::uint32_t fileId, std::uint32_t colors) {
  if (TImportExportDbComponent* component = ImportExportFor(GetDatabase(), fileId))
    component->SetAllColors(static_cast<std::int32_t>(fileId), colors, true);
}

// Resets the colour of the item and of its direct children that are not folders.
// ResetColorForItemAndDescendants below goes through the whole subtree instead.
void LFileSystem::ResetColorForItemAndNonFolderChildren(std::uint32_t folderId) {
  if (TImportExportDbComponent* component = ImportExportFor(GetDatabase(), folderId))
    component->ResetColorForItemAndNonFolderChildren(static_cast<std::int32_t>(folderId));
}

void LFileSystem::ResetColorForItemAndDescendants(std::uint32_t fileId) {
  if (TImportExportDbComponent* component = ImportExportFor(GetDatabase(), fileId))
    component->ResetColorForItemAndDescendants(static_cast<std::int32_t>(fileId));
}

// With an async register the edit is queued and this returns at once. Without one, the edit runs
// now through the ILibrary interface. The cast selects that interface's SetColor among this
// class's overloads.
void LFileSystem::PostSetColor(std::uint32_t fileId, std::int32_t colorIndex, bool set) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostSetColor(fileId, colorIndex, set);
  else
    static_cast<NFileSystemLibrary::ILibrary*>(this)->SetColor(fileId, colorIndex, set);
}

void LFileSystem::PostSetAllColors(std::uint32_t fileId, std::uint32_t colors) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostSetAllColors(fileId, colors);
  else
    static_cast<NFileSystemLibrary::ILibrary*>(this)->SetAllColors(fileId, colors);
}

// Answers false when no usable database is open, so callers cannot tell that case from "no file
// has this colour".
bool LFileSystem::FileWithColorExists(std::int32_t colorIndex) {
  TFileDatabase* database = GetDatabase();
  return database && database->GetImportExport().FileWithColorExists(colorIndex);
}

// Both sync methods run the same component call. Only the query constant differs, and it picks
// which stored pack list the given packs are reconciled against.
void LFileSystem::SynchronizeAvailablePacks(const std::vector<TPackData>& packs) {
  if (TFileDatabase* database = GetDatabase())
    database->GetImportExport().SynchronizePacks(KLoadAllAvailablePacksQuery, packs);
}

void LFileSystem::SynchronizeUnavailablePacks(const std::vector<TPackData>& packs) {
  if (TFileDatabase* database = GetDatabase())
    database->GetImportExport().SynchronizePacks(KLoadAllUnavailablePacksQuery, packs);
}

// Falls back to the synchronous sync when no async register is set, so the packs are applied
// before this returns.
void LFileSystem::PostSynchronizeAvailablePacks(const std::vector<TPackData>& packs) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostSynchronizeAvailablePacks(packs);
  else
    SynchronizeAvailablePacks(packs);
}

void LFileSystem::PostSynchronizeUnavailablePacks(const std::vector<TPackData>& packs) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostSynchronizeUnavailablePacks(packs);
  else
    SynchronizeUnavailablePacks(packs);
}
