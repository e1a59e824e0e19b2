//===- browser/KeywordSlots.cpp - Keywords and library-wide resets -------===//
//
// The browser's guarded ways to the keyword edits, their posted forms, and
// the resets of all colours, keywords and plug-in scanner versions.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/IAsyncFileRegister.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

// Answers an empty vector when no usable database is open.
std::vector<std::uint32_t> LFileSystem::GetMetadataKeysForKeywordTree(std::uint32_t keywordId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetFileDbMetadata().GetMetadataKeysForKeywordTree(keywordId)
                  : std::vector<std::uint32_t>();
}

// The three resets below act on the whole library in one call each, and do nothing without a
// database.
void LFileSystem::ResetAllColors() {
  if (TFileDatabase* database = GetDatabase())
    database->GetFileDbMetadata().ResetAllColors();
}

void LFileSystem::RemoveAllKeywords() {
  if (TFileDatabase* database = GetDatabase())
    database->GetFileDbMetadata().RemoveAllKeywords();
}

void LFileSystem::ResetScannerVersionForAllPlugins() {
  if (TFileDatabase* database = GetDatabase())
    database->GetFileDbMetadata().ResetScannerVersionForAllPlugins();
}

// The database is fetched again for each id, so ids after it becomes unusable are skipped. Each
// file gets an empty keyword set, with both flags false.
void LFileSystem::ClearUserKeywords(const std::vector<std::uint32_t>& fileIds) {
  for (const std::uint32_t fileId : fileIds)
    if (TFileDatabase* database = GetDatabase())
      database->GetFileDbMetadata().SetKeywords(fileId, {}, TFileDbMetadata::TAllPreviousValues(),
                                                false, false);
}

void LFileSystem::SetFileKeywords(std::uint32_t fileId, const std::vector<TString>& newKeywords,
                                  const std::vector<TString>& oldKeywords) {
  if (TFileDatabase* database = GetDatabase())
    database->SetFileKeywords(static_cast<std::int32_t>(fileId), newKeywords, oldKeywords);
}

// An async register takes the whole id list in one post. Otherwise each id is applied
// synchronously, in list order, through the ILibrary interface.
void LFileSystem::PostSetFileKeywords(const std::vector<std::uint32_t>& fileIds,
                                      const std::vector<TString>& newKeywords,
                                      const std::vector<TString>& oldKeywords) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister()) {
    fileRegister->PostSetFileKeywords(fileIds, newKeywords, oldKeywords);
    return;
  }
  for (const std::uint32_t fileId : fileIds)
    static_cast<NFileSystemLibrary::ILibrary*>(this)->SetFileKeywords(fileId, newKeywords,
                                                                      oldKeywords);
}

// An empty keyword path answers 0 without touching the database. So does the lack of a usable
// database.
std::uint32_t LFileSystem::GetOrCreateKeyword(const TString& keywordPath) {
  TFileDatabase* database = keywordPath.GetLength() > 0 ? GetDatabase() : nullptr;
  return database ? database->GetOrCreateKeyword(keywordPath) : 0;
}

TUserKeywordsByFileId LFileSystem::RemoveKeyword(std::uint32_t keywordId) {
  // Keyword id 0 answers an empty map without a lookup.
  TFileDatabase* database = keywordId >= 1 ? GetDatabase() : nullptr;
  return database ? database->RemoveKeyword(keywordId) : TUserKeywordsByFileId();
}

// The synchronous fallback discards the map that RemoveKeyword answers.
void LFileSystem::PostRemoveKeyword(std::uint32_t keywordId) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostRemoveKeyword(keywordId);
  else
    static_cast<NFileSystemLibrary::ILibrary*>(this)->RemoveKeyword(keywordId);
}

// Unlike RemoveKeyword, no id guard is applied here. Only a missing database gives the empty
// result.
TRenamedKeywordsByFileId LFileSystem::RenameKeyword(std::uint32_t keywordId,
                                                    const TString& keywordPath,
                                                    const TString& newLeafName) {
  TFileDatabase* database = GetDatabase();
  return database ? database->RenameKeyword(keywordId, keywordPath, newLeafName)
                  : TRenamedKeywordsByFileId();
}

void LFileSystem::PostRenameKeyword(std::uint32_t keywordId, const TString& keywordPath,
                                    const TString& newLeafName) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostRenameKeyword(keywordId, keywordPath, newLeafName);
  else
    static_cast<NFileSystemLibrary::ILibrary*>(this)->RenameKeyword(keywordId, keywordPath,
                                                                    newLeafName);
}
