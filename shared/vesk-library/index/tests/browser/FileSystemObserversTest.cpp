// How the library browser tells its observers of changes: paused observers
// and forced notifications, dead and doubled entries, suspension, volumes,
// file events and an observer that throws.

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "quorvan/testing/TempFolder.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = quorvan::filesystem;

namespace {

using TLog = std::vector<std::string>;

// Writes every notification it hears into a log shared with the test.
class TLoggingObserver : public TFileSystemObserver {
public:
  // The observer keeps only a pointer to the log, so the log must outlive it; the fixture declares
  // mLog before mA and mP for this reason. The paused flag is fixed here and IsPaused only reports
  // it.
  TLoggingObserver(std::string name, TLog& log, bool paused = false, bool throwsOnReset = false)
      : mName(std::move(name)), mLog(&log), mPaused(paused), mThrowsOnReset(throwsOnReset) {}

  // The browser reads this for each notification. The cases below show that a paused observer
  // still hears resets, suspension, volume changes and file events that lie below a library root
  // or are forced.
  bool IsPaused() const override { return mPaused; }
  // A folder removal gets a " folder" suffix, so the call with id 0 on "/gone" logs "A:Removed 0
  // /gone".
  void FileRemoved(const std::uint32_t& fileId, const TString& path, bool isFolder) override {
    Log("Removed " + std::to_string(fileId) + " " + path.ToUtf8String() +
        (isFolder ? " folder" : ""));
  }
  void FileAdded(const std::uint32_t& fileId, bool) override {
    Log("Added " + std::to_string(fileId));
  }
  void MetadataChanged(const std::uint32_t& fileId) override {
    Log("Metadata " + std::to_string(fileId));
  }
  void Reset() override {
    // The line is logged before the throw, so a throwing observer still appears in the log and the
    // test can see where the fan-out stopped.
    Log("Reset");
    if (mThrowsOnReset)
      throw std::runtime_error("observer failed");
  }
  void NotificationsSuspended() override { Log("Suspended"); }
  void NotificationsResumed() override { Log("Resumed"); }
  void VolumeAdded(const TVolumeChange& change) override {
    Log("VolumeAdded " + change.mPath.string());
  }
  void VolumeRemoved(const TVolumeChange& change) override {
    Log("VolumeRemoved " + change.mPath.string());
  }

private:
  // Each line is prefixed with the observer's name, so one ordered vector shows both which
  // observers heard a call and in what order.
  void Log(const std::string& line) { mLog->push_back(mName + ":" + line); }

  std::string mName;
  TLog* mLog;
  bool mPaused;
  bool mThrowsOnReset;
};

// Keeps the observer the browser hands it.
class TVolumeMonitor : public TForgetable, public IOsVolumeMonitor {
public:
  // Each call replaces the observer kept before it. The test then calls mount and unmount on the
  // kept observer to drive volume events itself.
  void AddVolumeChangesObserver(TInterfaceRefPtr<IOsVolumeChangesObserver> observer) override {
    mObserver = std::move(observer);
  }
  TInterfaceRefPtr<IOsVolumeChangesObserver> mObserver;
};

class FileSystemObserversTest : public ::testing::Test {
public:
  // Builds one database for the whole suite, and each test works on a copy of it. Kick lies under
  // /lib and snare lies under /other, so only kick ends up below the library root made here.
  static void SetUpTestSuite() {
    sSuiteFolder = std::make_unique<quorvan::testing::TempFolder>("observers-suite");
    TRefPtr<LFileSystem> fileSystem(new LFileSystem());
    fileSystem->OpenDatabase(fs::path(sSuiteFolder->At("files.db")), 1, 0, 0);
    TFileDatabase& database = *fileSystem->GetDatabase();
    sKick = database.AddOrUpdateFileByName(SFileRecordFromDisk(fs::path("/lib/Drums/kick.wav"), 1),
                                           std::nullopt);
    sSnare = database.AddOrUpdateFileByName(SFileRecordFromDisk(fs::path("/other/snare.wav"), 1),
                                            std::nullopt);
    // No operation stores places yet: "/lib" becomes a library root here.
    const std::uint32_t lib = database.FindFileIdForPath(fs::path("/lib"));
    database.GetConnection()->Exec(
        ("INSERT INTO places (file_id, folder_kind, level, name) VALUES (" + std::to_string(lib) +
         ", 0, 0, 'Lib')")
            .c_str());
  }
  // Dropping the temp folder also removes the suite database that every copy came from.
  static void TearDownTestSuite() { sSuiteFolder.reset(); }

  // Opens a copy of the suite's database with observers A and then P
  // (paused) registered.
  void SetUp() override {
    // copy_file with default options fails when the target exists, so FanOutRules removes the copy
    // before it calls SetUp again.
    std::filesystem::copy_file(sSuiteFolder->At("files.db"), mFolder.At("files.db"));
    mFileSystem = new LFileSystem();
    mFileSystem->OpenDatabase(fs::path(mFolder.At("files.db")), 1, 0, 0);
    // A is registered before P, so in every expected log A's line comes before P's for the same
    // call.
    mFileSystem->AddObserver(mA.Get());
    mFileSystem->AddObserver(mP.Get());
  }

  inline static std::unique_ptr<quorvan::testing::TempFolder> sSuiteFolder;
  inline static std::uint32_t sKick = 0;
  inline static std::uint32_t sSnare = 0;

  quorvan::testing::TempFolder mFolder{"observers"};
  TLog mLog;
  TRefPtr<TLoggingObserver> mA{new TLoggingObserver("A", mLog)};
  TRefPtr<TLoggingObserver> mP{new TLoggingObserver("P", mLog, true)};
  TRefPtr<LFileSystem> mFileSystem;
};

TEST_F(FileSystemObserversTest, FanOutRules) {
  const std::string kick = std::to_string(sKick), snare = std::to_string(sSnare);
  const struct {
    const char* what;
    std::function<void(FileSystemObserversTest&)> act;
    TLog log;
    // The number of observer entries left in the notifications after the case runs: 2 means A and
    // P, and 1 means a removal took more than a single entry.
    std::size_t entries;
  } cases[] = {
      {"paused observer hears only files below a library root",
       [](FileSystemObserversTest& t) {
         // Snare comes first, so the log reads A's snare line, then A's kick line, then P's kick
         // line. P hears kick only because kick lies below the /lib root.
         t.mFileSystem->NotifyFileAdded(sSnare);
         t.mFileSystem->NotifyFileAdded(sKick);
       },
       {"A:Added " + snare, "A:Added " + kick, "P:Added " + kick},
       2},
      {"metadata changes are forced below a library root too",
       [](FileSystemObserversTest& t) {
         t.mFileSystem->NotifyMetadataChanged(sSnare);
         t.mFileSystem->NotifyMetadataChanged(sKick);
       },
       {"A:Metadata " + snare, "A:Metadata " + kick, "P:Metadata " + kick},
       2},
      {"removal of a path without row",
       [](FileSystemObserversTest& t) {
         // The third argument marks a folder and the last one lets paused observers hear the call.
         // With false only A logs "/gone"; with true both A and P log the folder.
         t.mFileSystem->NotifyObservers(0, TString("/gone"), false, false);
         t.mFileSystem->NotifyObservers(sKick, TString("/lib/Drums"), true, true);
       },
       {"A:Removed 0 /gone", "A:Removed " + kick + " /lib/Drums folder",
        "P:Removed " + kick + " /lib/Drums folder"},
       2},
      {"reset reaches a paused observer",
       [](FileSystemObserversTest& t) { t.mFileSystem->NotifyReset(); },
       {"A:Reset", "P:Reset"},
       2},
      {"dead observer is skipped and dropped by another's removal",
       [](FileSystemObserversTest& t) {
         TRefPtr<TLoggingObserver> dead(new TLoggingObserver("D", t.mLog));
         t.mFileSystem->AddObserver(dead.Get());
         // This drops the test's only reference while the browser still holds an entry for D. The
         // reset skips D, and the entry count of 1 shows that removing P also removed D's entry.
         dead = nullptr;
         t.mFileSystem->NotifyReset();
         t.mFileSystem->RemoveObserver(t.mP.Get());
       },
       {"A:Reset", "P:Reset"},
       1},
      {"observer added twice hears twice and goes with one removal",
       [](FileSystemObserversTest& t) {
         // A now has two entries. One snare notice logs A twice, and P stays silent because snare
         // is outside the root. The single removal takes both of A's entries, so the second notice
         // logs nothing.
         t.mFileSystem->AddObserver(t.mA.Get());
         t.mFileSystem->NotifyFileAdded(sSnare);
         t.mFileSystem->RemoveObserver(t.mA.Get());
         t.mFileSystem->NotifyFileAdded(sSnare);
       },
       {"A:Added " + snare, "A:Added " + snare},
       1},
      {"observer joining a suspension is told at once; the end reaches all",
       [](FileSystemObserversTest& t) {
         TFileSystemNotifications& notifications = t.mFileSystem->GetNotifications();
         // Only the outer Begin sends Suspended, so A and P each log it once even though Begin is
         // called twice.
         notifications.BeginUpdate();
         notifications.BeginUpdate();
         TRefPtr<TLoggingObserver> late(new TLoggingObserver("L", t.mLog));
         // Joining while updates are suspended makes the browser send Suspended to L at once.
         t.mFileSystem->AddObserver(late.Get());
         // The depth is still 1 after this call, so nothing is logged; the "depth 1" marker comes
         // before every Resumed line.
         notifications.EndUpdate();
         t.mLog.push_back("depth 1");
         notifications.EndUpdate();
         // Removing L leaves the two entries for A and P that the case expects.
         t.mFileSystem->RemoveObserver(late.Get());
       },
       {"A:Suspended", "P:Suspended", "L:Suspended", "depth 1", "A:Resumed", "P:Resumed",
        "L:Resumed"},
       2},
      {"volumes reach paused observers",
       [](FileSystemObserversTest& t) {
         TRefPtr<TVolumeMonitor> monitor(new TVolumeMonitor());
         t.mFileSystem->SetVolumeMonitor(TInterfaceRefPtr<IOsVolumeMonitor>(monitor));
         // An ASSERT inside the lambda returns only from the lambda, so a failure here still lets
         // the log and entry checks run.
         ASSERT_TRUE(monitor->mObserver);
         monitor->mObserver->OnVolumeMounted(fs::path("/media/usb"));
         monitor->mObserver->OnVolumeUnmounted(fs::path("/media/usb"));
       },
       {"A:VolumeAdded /media/usb", "P:VolumeAdded /media/usb", "A:VolumeRemoved /media/usb",
        "P:VolumeRemoved /media/usb"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first pass deletes the copy made when gtest called SetUp, and each later pass deletes
    // the copy from the pass before. Assigning a new browser releases the old one, while the same
    // mA and mP objects are registered again.
    mLog.clear();
    std::filesystem::remove(mFolder.At("files.db"));
    SetUp();
    c.act(*this);
    EXPECT_EQ(mLog, c.log);
    EXPECT_EQ(mFileSystem->GetNotifications().GetObserverEntryCount(), c.entries);
  }
}

// The throwing observer is third and B is fourth. The exception leaves NotifyReset before B is
// told, so the log ends at T and has no line from B.
TEST_F(FileSystemObserversTest, ObserverExceptionLeavesTheFanOut) {
  TRefPtr<TLoggingObserver> thrower(new TLoggingObserver("T", mLog, false, true));
  TRefPtr<TLoggingObserver> last(new TLoggingObserver("B", mLog));
  mFileSystem->AddObserver(thrower.Get());
  mFileSystem->AddObserver(last.Get());
  EXPECT_THROW(mFileSystem->NotifyReset(), std::runtime_error);
  EXPECT_EQ(mLog, (TLog{"A:Reset", "P:Reset", "T:Reset"}));
}

TEST_F(FileSystemObserversTest, FileEventsDescribeThePathNow) {
  // File events read the process-wide browser.
  TRefPtr<LFileSystem> instance = LFileSystem::GetInstance();
  // MakeFileEvent is static and reads the process-wide browser, so that instance has to open this
  // test's copy.
  instance->OpenDatabase(fs::path(mFolder.At("files.db")), 1, 0, 0);
  instance->AddObserver(mA.Get());
  instance->AddObserver(mP.Get());
  // A folder that exists on disk but has no row: the expected event has id 0, is a folder, and is
  // not below a root.
  const std::string onDisk = mFolder.MakeFolder("Samples");

  const struct {
    std::string path;
    std::uint32_t fileId;
    bool isFolder;
    bool below;
  } cases[] = {
      {"/lib/Drums/kick.wav", sKick, false, true},
      {"/other/snare.wav", sSnare, false, false},
      {onDisk, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The id comes from the database row for the path, and the folder flag reflects what is on
    // disk. Snare has a row but lies outside /lib, so it is not below a root.
    const TFileEvent event = LFileSystem::MakeFileEvent(fs::path(c.path));
    EXPECT_EQ(event.mFileId, c.fileId);
    EXPECT_EQ(event.mPath.ToUtf8String(), c.path);
    EXPECT_EQ(event.mIsFolder, c.isFolder);
    EXPECT_EQ(event.mBelowLibraryRoots, c.below);
  }

  // A deleted path without row: id 0, not forced.
  instance->NotifyObservers(LFileSystem::MakeFileEvent(fs::path("/lib/gone.wav")));
  // Only A logs, even though the path lies under /lib, because the event made for a path without a
  // row is neither forced nor has an id.
  EXPECT_EQ(mLog, TLog{"A:Removed 0 /lib/gone.wav"});

  instance->RemoveObserver(mA.Get());
  instance->RemoveObserver(mP.Get());
  // Removing both observers and forgetting the database leaves the shared instance without this
  // test's state.
  instance->Forget();
}

} // namespace
