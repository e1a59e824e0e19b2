/*
 * Keeps the database and the browser's observers in step with a file move, copy or removal. The
 * constructor looks up the source's row id once. One Finish call then moves, copies or removes
 * that row, or adds a row for the destination when the source had none. mFileSystem, mPath,
 * mEventKind and mForced are only read here.
 */
#include "quorvan/vesk_library/FileUpdateScope.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <optional>
#include <system_error>

namespace fs = quorvan::filesystem;

namespace {

TFileRecord DestinationRecord(const fs::path& destination) {
  std::error_code error;
  // A failed directory check counts as not a folder, so the type is taken from the path.
  const std::uint32_t type = fs::is_directory(destination, error)
                                 ? SFolderFileType(destination)
                                 : AFileTypes::FileTypeOfPath(destination);
  return SFileRecordFromDisk(destination, type);
}

} // namespace

TFileUpdateScope::TFileUpdateScope(TFileDatabase& database, const fs::path& source)
    : mDatabase(&database) {
  // The id is stored as signed, and only a value above 0 counts as found in the Finish calls; an
  // empty source keeps the default.
  if (!source.empty())
    mSourceId = static_cast<std::int32_t>(database.FindFileIdForPath(source));
}

std::uint32_t TFileUpdateScope::AddDestination(const fs::path& destination) {
  TFileDatabase::TFileNameResourceIdentityStrategy strategy(*mDatabase);
  return mDatabase->AddOrUpdateFile(DestinationRecord(destination), std::nullopt, strategy);
}

std::int32_t TFileUpdateScope::Notify(std::uint32_t id, const fs::path& destination) {
  if (TFileSystem* fileSystem = mFileSystem.Get()) {
    std::uint32_t told = id;
    // An id that is below 1 when read as signed makes the observers get the id looked up for the
    // destination path instead.
    if (static_cast<std::int32_t>(told) < 1)
      told = fileSystem->GetFileIdForPath(destination);
    if (auto* browser = dynamic_cast<LFileSystem*>(fileSystem))
      browser->GetNotifications().NotifyObservers(told, 0, browser->IsBelowLibraryRoots(told));
  }
  // The database operation's id, whatever the observers were told.
  return static_cast<std::int32_t>(id);
}

std::int32_t TFileUpdateScope::FinishMove(const fs::path& destination) {
  const std::uint32_t id =
      mSourceId > 0 ? mDatabase->MoveFileToPath(static_cast<std::uint32_t>(mSourceId), destination)
                    : AddDestination(destination);
  return Notify(id, destination);
}

std::int32_t TFileUpdateScope::FinishCopy(const fs::path& destination, bool copyContents) {
  const std::uint32_t id =
      mSourceId > 0 ? mDatabase->CopyFileToRecord(static_cast<std::uint32_t>(mSourceId),
                                                  DestinationRecord(destination), copyContents)
                    : AddDestination(destination);
  return Notify(id, destination);
}

void TFileUpdateScope::FinishRemove() {
  if (mSourceId > 0)
    mDatabase->RemoveFile(static_cast<std::uint32_t>(mSourceId));
  // Observers are notified even when no source row was found, with that id as it stands.
  if (auto* browser = dynamic_cast<LFileSystem*>(mFileSystem.Get()))
    browser->NotifyObservers(static_cast<std::uint32_t>(mSourceId), mPath, mEventKind != 0,
                             mForced != 0);
}
