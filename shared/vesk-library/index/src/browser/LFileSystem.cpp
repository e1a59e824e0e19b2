//===- browser/LFileSystem.cpp - Library browser --------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "Kestos/errors/TException.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/vesk_library/FileDbMigrations.h"
#include "quorvan/vesk_library/TLFileSystemDbStatsTrigger.h"

#include <utility>

namespace fs = quorvan::filesystem;

namespace {

// Lets the database call back into the browser during an open. The context must be the LFileSystem
// that OpenDatabase passes as this.
bool UpgradeThroughBrowser(void* context, std::uint32_t storedVersion,
                           std::uint32_t targetVersion) {
  return static_cast<LFileSystem*>(context)->UpgradeDatabase(storedVersion, targetVersion);
}

// Builds an interface pointer that holds the owning object together with its view as interface I.
template <typename I> TInterfaceRefPtr<I> InterfaceOf(LFileSystem* fileSystem) {
  return TInterfaceRefPtr<I>(fileSystem, static_cast<I*>(fileSystem));
}

} // namespace

// Creates the instance on the first call and returns the same one afterwards. Each caller gets its
// own counted reference to it.
TRefPtr<LFileSystem> LFileSystem::GetInstance() {
  static TRefPtr<LFileSystem> instance;
  if (!instance)
    instance = new LFileSystem();
  return instance;
}

// Always describes the path through the shared instance, not through this object.
TFileEvent LFileSystem::MakeFileEvent(const fs::path& path) {
  TRefPtr<LFileSystem> fileSystem = GetInstance();
  TFileEvent event;
  // A path the database does not index gives id 0, and the below-roots check then runs with that
  // 0.
  event.mFileId = fileSystem->GetFileIdForPath(path);
  event.mPath = TString(path.native());
  std::error_code error;
  // The error_code overload makes a missing or unreadable path report false rather than throw.
  event.mIsFolder = fs::is_directory(path, error);
  event.mBelowLibraryRoots = fileSystem->IsBelowLibraryRoots(event.mFileId);
  return event;
}

// The no-op slice registry means GetLibrarySliceRegistry has an object to return before any
// registry is set.
LFileSystem::LFileSystem()
    : mNotifications(new TFileSystemNotifications()),
      mLibrarySliceRegistry(new TNoopLibrarySliceRegistry()) {}

LFileSystem::~LFileSystem() = default;

// The database reference is dropped before the base class forgets the rest.
void LFileSystem::Forget() {
  mDatabase = nullptr;
  TFileSystem::Forget();
}

// A corrupt or detached database counts as none, and every guarded method in these files goes
// through this. Methods that use mDatabase directly skip the check.
TFileDatabase* LFileSystem::GetDatabase() const {
  TFileDatabase* database = mDatabase.Get();
  if (!database || database->IsCorruptedOrDetached())
    return nullptr;
  return database;
}

// Needs mDatabase set. Both open paths call it right after creating the database and before
// opening it, so tracing covers the open itself.
void LFileSystem::ApplySqlTrace() {
  const bool trace = TDatabaseControl::SIsSqlLoggingEnabled(TString("FileSystem"));
  mDatabase->SetSqlTrace(trace);
  if (IDatabase* connection = mDatabase->GetConnection())
    connection->SetTraceSql(trace);
}

// Must be called only inside a catch handler, because it rethrows the exception being handled. A
// database exception that reports corruption sets the flag. In either case the database is dropped
// and the same exception goes on to the caller.
void LFileSystem::DropDatabaseAfterFailedOpen() {
  try {
    throw;
  } catch (const IDatabase::TDatabaseException& exception) {
    if (exception.IsCorruption())
      mDatabaseCorruptAtOpen = true;
    mDatabase = nullptr;
    throw;
  } catch (const TException&) {
    mDatabase = nullptr;
    throw;
  }
}

void LFileSystem::OpenDatabase(const fs::path& path, std::uint32_t options,
                               std::uint32_t triggerValue, std::int32_t stalePercent) {
  // The flag is reset so that it describes only this open.
  mDatabaseCorruptAtOpen = false;
  try {
    mDatabase = new TFileDatabase(options);
    ApplySqlTrace();
    mDatabase->OpenAndFlag(path, TUpgradeCallback{&UpgradeThroughBrowser, this});
    if (options & TFileDatabase::kOptionStatsTrigger) {
      // The percent becomes a factor: 25 gives 0.25.
      const auto staleFactor = static_cast<float>(static_cast<float>(stalePercent) * 0.01);
      mStatsTrigger = SCreateDbStatsTrigger(mDatabase, triggerValue, staleFactor);
      // The trigger's observer is registered so it hears the file-system notifications.
      AddObserver(mStatsTrigger->GetObserver());
    }
  } catch (const TException&) {
    DropDatabaseAfterFailedOpen();
  }
}

// Opens a writable in-memory database. Its failures go through the same drop-and-rethrow path as a
// file open.
void LFileSystem::OpenInMemoryDatabase() {
  mDatabaseCorruptAtOpen = false;
  try {
    mDatabase = new TFileDatabase(TFileDatabase::kOptionWritable);
    ApplySqlTrace();
    mDatabase->OpenInMemory();
  } catch (const TException&) {
    DropDatabaseAfterFailedOpen();
  }
}

// Runs the translator chain from the stored version to the target one.
bool LFileSystem::UpgradeDatabase(std::uint32_t storedVersion, std::uint32_t targetVersion) {
  bool upgraded = false;
  try {
    const std::optional<std::vector<TTranslatorEntry>> chain =
        SSelectTranslatorChain(SFileDatabaseTranslators(), storedVersion, targetVersion);
    // No chain between the two versions, or a failed run, counts as not upgraded.
    upgraded = chain && SRunTranslatorChain(*chain, *mDatabase);
  } catch (const TException& exception) {
    // A file that cannot be written now is kept as it is: the open fails.
    if (SIsEnvironmentFailure(exception))
      throw;
    upgraded = false;
  }
  // When not upgraded, HandleUpgradeFailure decides the answer. On success, inherited built-in
  // content is marked before returning true.
  if (!upgraded)
    return mDatabase->HandleUpgradeFailure(storedVersion, targetVersion);
  mDatabase->GetFileDbCleanup().MarkInheritedBuiltinContent();
  return true;
}

void LFileSystem::MarkDatabaseCorrupted() {
  if (TFileDatabase* database = GetDatabase())
    database->MarkDatabaseCorrupted();
}

// Reads mDatabase directly, so a database marked corrupt still yields its handle.
std::shared_ptr<quorvan::database::Database> LFileSystem::GetSharedDatabase() {
  return mDatabase ? mDatabase->GetDatabase() : nullptr;
}

fs::path LFileSystem::GetDatabasePath() {
  IDatabase* connection = mDatabase ? mDatabase->GetConnection() : nullptr;
  return connection ? connection->GetPath() : fs::path();
}

// A new monitor gets the notifications object as its volume observer. A null monitor is stored,
// and nothing is registered.
void LFileSystem::SetVolumeMonitor(TInterfaceRefPtr<IOsVolumeMonitor> monitor) {
  mVolumeMonitor = std::move(monitor);
  if (mVolumeMonitor)
    mVolumeMonitor->AddVolumeChangesObserver(TInterfaceRefPtr<IOsVolumeChangesObserver>(
        mNotifications.Get(), static_cast<IOsVolumeChangesObserver*>(mNotifications.Get())));
}

std::optional<quorvan::vesk_library::Metadata>
LFileSystem::GetMetadataValues(std::uint32_t fileId) {
  // Id 0 gives nullopt without a lookup.
  TFileDatabase* database = fileId >= 1 ? GetDatabase() : nullptr;
  if (!database)
    return std::nullopt;
  return database->GetMetadataValues(fileId, false);
}

TStoredMetadata LFileSystem::GetStoredMetadataForPath(const fs::path& path) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  // The stored metadata is moved into the result together with the file id.
  TFileDatabase::TStoredFileInfo stored = database->GetFileWithScannerVersion(path);
  return TStoredMetadata{std::move(stored.mMetadata), stored.mFileId};
}

TInterfaceRefPtr<IFileSystemUpdate> LFileSystem::GetUpdate() {
  return InterfaceOf<IFileSystemUpdate>(this);
}

// The scan update is the same interface as GetUpdate.
TInterfaceRefPtr<IFileSystemUpdate> LFileSystem::GetUpdateForScan() {
  return GetUpdate();
}

std::uint32_t LFileSystem::GetSchemaVersion() {
  TFileDatabase* database = GetDatabase();
  return database ? database->SchemaVersion() : kSchemaVersionUnknown;
}

std::uint32_t LFileSystem::GetFileIdForPath(const fs::path& path) {
  // An empty path answers 0 without querying the database.
  TFileDatabase* database = path.empty() ? nullptr : GetDatabase();
  return database ? database->FindFileIdForPath(path) : 0;
}

TFilePathInfo LFileSystem::GetFileInfoForPath(const fs::path& path) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetFileInfoForPath(path) : TFilePathInfo();
}

TFilePathInfo LFileSystem::GetFileById(std::uint32_t fileId, bool checkDisk) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetFile(static_cast<std::int32_t>(fileId), checkDisk)
                  : TFilePathInfo();
}

std::uint32_t LFileSystem::GetParentId(std::uint32_t fileId) {
  TFileDatabase* database = GetDatabase();
  // The root flag the database fills in is discarded.
  bool isRoot = false;
  return database ? database->GetParentId(fileId, isRoot) : 0;
}

TInterfaceRefPtr<IFolderProperties> LFileSystem::GetFolderProperties() {
  return InterfaceOf<IFolderProperties>(this);
}

TInterfaceRefPtr<IFolderProperties> LFileSystem::GetFolderPropertiesForReader() {
  return GetFolderProperties();
}

TInterfaceRefPtr<NFileSystemLibrary::ILibrary> LFileSystem::GetLibrary() {
  return InterfaceOf<NFileSystemLibrary::ILibrary>(this);
}

TInterfaceRefPtr<IFileSystemVisibility> LFileSystem::GetVisibility() {
  return InterfaceOf<IFileSystemVisibility>(this);
}

TInterfaceRefPtr<IFileSystemRescan> LFileSystem::GetRescan() {
  return InterfaceOf<IFileSystemRescan>(this);
}

TInterfaceRefPtr<IFileSystemImportExport> LFileSystem::GetImportExport() {
  return InterfaceOf<IFileSystemImportExport>(this);
}

TInterfaceRefPtr<IFileSystemPlugins> LFileSystem::GetPlugins() {
  return InterfaceOf<IFileSystemPlugins>(this);
}

TInterfaceRefPtr<ILibrarySliceRegistry> LFileSystem::GetLibrarySliceRegistry() {
  return mLibrarySliceRegistry;
}

void LFileSystem::SetLibrarySliceRegistry(TInterfaceRefPtr<ILibrarySliceRegistry> registry) {
  // Copy-assignment counts the new owner before releasing the old one.
  mLibrarySliceRegistry = registry;
}

// The register is held through its TForgetable base, so a register that is not one becomes null.
// Setting the target already held is a no-op.
void LFileSystem::SetAsyncFileRegister(TInterfaceRefPtr<IAsyncFileRegister> fileRegister) {
  TForgetable* target = dynamic_cast<TForgetable*>(fileRegister.Get());
  if (target == mAsyncFileRegister.GetTarget())
    return;
  mAsyncFileRegister.Attach(target);
}

void LFileSystem::Analyze() {
  if (TFileDatabase* database = GetDatabase())
    database->GetOptimizerStats().Analyze();
}

void LFileSystem::RegenerateStatsIfAbsent() {
  if (TFileDatabase* database = GetDatabase())
    database->GetOptimizerStats().RegenerateStatsIfAbsent();
}

bool LFileSystem::AreStatisticsAvailable() {
  TFileDatabase* database = GetDatabase();
  return database && database->GetOptimizerStats().AreStatisticsAvailable();
}

void LFileSystem::IncrementFeValuesUpdateCount() {
  if (TFileDatabase* database = GetDatabase())
    database->IncrementFeValuesUpdateCount();
}

std::vector<TFileData> LFileSystem::GetMetadataSampleData(std::uint32_t fileId, std::uint32_t key) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetMetadataSampleData(fileId, key) : std::vector<TFileData>();
}

std::vector<TFileData> LFileSystem::GetSamplesWithAncestor(std::uint32_t ancestorId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetSamplesWithAncestor(ancestorId) : std::vector<TFileData>();
}

TFileData LFileSystem::GetFileDataForPath(const fs::path& path) {
  return GetFileData(GetFileIdForPath(path));
}

TFileData LFileSystem::GetFileData(std::uint32_t fileId) {
  TFileDatabase* database = fileId >= 1 ? GetDatabase() : nullptr;
  return database ? database->GetFileData(fileId) : TFileData();
}

// Answers kUseCountUnknown both without a database and when the increase throws.
std::uint32_t LFileSystem::IncreaseUseCount(std::uint32_t fileId) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return kUseCountUnknown;
  try {
    return database->IncreaseUseCount(fileId);
  } catch (const TException&) {
    return kUseCountUnknown;
  }
}

// Id 0 is dropped before anything is posted or run.
void LFileSystem::PostIncreaseUseCount(std::uint32_t fileId) {
  if (fileId < 1)
    return;
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostIncreaseUseCount(fileId);
  else
    static_cast<NFileSystemLibrary::ILibrary*>(this)->IncreaseUseCount(fileId);
}

void LFileSystem::SetUseCount(std::uint32_t fileId, std::uint32_t count) {
  if (TFileDatabase* database = fileId >= 1 ? GetDatabase() : nullptr)
    database->SetUseCount(fileId, count);
}

// As with PostIncreaseUseCount, ids below 1 are dropped before anything is posted or run.
void LFileSystem::PostSetUseCount(std::uint32_t fileId, std::uint32_t count) {
  if (fileId < 1)
    return;
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostSetUseCount(fileId, count);
  else
    static_cast<NFileSystemLibrary::ILibrary*>(this)->SetUseCount(fileId, count);
}

std::uint32_t LFileSystem::GetMaxUseCount() {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetMaxUseCount() : 0;
}

void LFileSystem::SetCloudManagerData(const fs::path& path, const TString& editSource,
                                      std::uint32_t editDate, const TString& songId,
                                      const TString& hashId, bool synced,
                                      const TReferences& references) {
  if (TFileDatabase* database = GetDatabase())
    database->UpdateCloudManagerData(path, editSource, editDate, songId, hashId, synced,
                                     references);
}

// Without an async register, the data goes through the scan update. SetCloudManagerData above goes
// to the database directly instead.
void LFileSystem::PostSetCloudManagerData(const fs::path& path, const TString& editSource,
                                          std::uint32_t editDate, const TString& songId,
                                          const TString& hashId, bool synced,
                                          const TReferences& references) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostSetCloudManagerData(path, editSource, editDate, songId, hashId, synced,
                                          references);
  else
    GetUpdateForScan()->SetCloudManagerData(path, editSource, editDate, songId, hashId, synced,
                                            references);
}

// Callers always get a transaction object. Without a database it is a no-op one, so their begin
// and commit code need no special case.
TInterfaceRefPtr<IDatabaseTransaction> LFileSystem::BeginTransaction() {
  if (TFileDatabase* database = GetDatabase())
    return TInterfaceRefPtr<IDatabaseTransaction>(new ADatabaseTransaction(*database));
  return TInterfaceRefPtr<IDatabaseTransaction>(new ANoopDatabaseTransaction());
}

TUserData LFileSystem::GetUserData(const fs::path& path) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetUserData(path) : TUserData();
}

bool LFileSystem::IsBelowLibraryRoots(std::uint32_t fileId) {
  TFileDatabase* database = GetDatabase();
  return database && database->IsBelowLibraryRoots(fileId);
}

void LFileSystem::AddObserver(TFileSystemObserver* observer) {
  mNotifications->AddObserver(observer);
}

void LFileSystem::RemoveObserver(TFileSystemObserver* observer) {
  mNotifications->CompactObservers(observer);
}

void LFileSystem::NotifyReset() {
  mNotifications->NotifyAllChanged();
}

void LFileSystem::NotifyObservers(std::uint32_t fileId, const TString& path, bool isFolder,
                                  bool force) {
  mNotifications->NotifyPathChanged(fileId, path, isFolder, force);
}

// The below-roots state is looked up again for each notification.
void LFileSystem::NotifyFileAdded(std::uint32_t fileId) {
  mNotifications->NotifyObservers(fileId, 0, IsBelowLibraryRoots(fileId));
}

// As with NotifyFileAdded, the below-roots state is looked up for this file at notification time.
void LFileSystem::NotifyMetadataChanged(std::uint32_t fileId) {
  mNotifications->NotifyValueChanged(fileId, IsBelowLibraryRoots(fileId));
}
