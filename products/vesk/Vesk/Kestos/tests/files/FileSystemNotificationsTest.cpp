/*
 * Tests TFileSystemNotifications, which keeps a list of unowned TFileSystemObserver pointers. It
 * turns each Notify call, volume event and batch boundary into a call on each listed observer, in
 * the order they were added. For an ordinary notification, each observer is first asked IsPaused.
 * It then gets the matching slot unless it is paused and the call is unforced. Batch ends are
 * delivered without asking. TRecordingObserver logs both the question and the slot into one shared
 * log, so the expected vectors pin down the order across observers. Its two callbacks let a test
 * add observers, or throw, from inside a delivery.
 */
#include "Kestos/files/TFileSystemNotifications.h"

#include "Kestos/object/TInterfaceRefPtr.h"
#include "Kestos/object/TRefPtr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using TEventLog = std::vector<std::string>;

// Writes "name: what it heard" into a log shared by all observers of a test,
// so that the log shows the order across observers too.
class TRecordingObserver : public TFileSystemObserver {
public:
  // paused fixes the answer this observer gives to IsPaused for its whole life.
  TRecordingObserver(TEventLog& log, std::string name, bool paused = false)
      : mLog(log), mName(std::move(name)), mPaused(paused) {}

  // Runs after FileAdded has been logged, while the notifier is still walking its list.
  std::function<void()> mOnFileAdded;
  // Runs after NotificationsResumed has been logged, while the end of the batch is still being
  // delivered.
  std::function<void()> mOnResumed;

  bool IsPaused() const override {
    // Logging the question shows which deliveries consult the pause flag and which skip it.
    Write("IsPaused");
    return mPaused;
  }
  void FileRemoved(const std::uint32_t& fileId, const TString& path, bool isFolder) override {
    Write("FileRemoved " + std::to_string(fileId) + " " + path.ToUtf8String() +
          (isFolder ? " folder" : " file"));
  }
  // flag is written as "true" or "false"; every case in this file expects "false".
  void FileAdded(const std::uint32_t& fileId, bool flag) override {
    Write("FileAdded " + std::to_string(fileId) + (flag ? " true" : " false"));
    if (mOnFileAdded)
      mOnFileAdded();
  }
  void MetadataChanged(const std::uint32_t& fileId) override {
    Write("MetadataChanged " + std::to_string(fileId));
  }
  void Reset() override { Write("Reset"); }
  void NotificationsSuspended() override { Write("NotificationsSuspended"); }
  void NotificationsResumed() override {
    Write("NotificationsResumed");
    if (mOnResumed)
      mOnResumed();
  }
  void VolumeAdded(const TVolumeChange& change) override {
    Write("VolumeAdded " + change.mPath.string() + (change.mAdded ? " true" : " false"));
  }
  void VolumeRemoved(const TVolumeChange& change) override {
    Write("VolumeRemoved " + change.mPath.string() + (change.mAdded ? " true" : " false"));
  }

private:
  // Prefixes the observer's name so that interleaved deliveries from several observers can be told
  // apart.
  void Write(const std::string& what) const { mLog.push_back(mName + ": " + what); }

  TEventLog& mLog;
  std::string mName;
  bool mPaused;
};

class FileSystemNotificationsTest : public testing::Test {
protected:
  // Each test gets a fresh notifier held by a counted pointer, which a test may drop to nullptr.
  TRefPtr<TFileSystemNotifications> mNotifications = new TFileSystemNotifications;
  TEventLog mLog;
};

TEST(FileSystemObserverTest, BaseIsNotPausedAndIgnoresEveryNotification) {
  // A bare observer with the default slots still receives every kind of call. The single entry
  // remains afterwards, so the defaults neither throw nor unregister the observer.
  TFileSystemObserver observer;
  EXPECT_FALSE(observer.IsPaused());
  TFileSystemNotifications notifications;
  notifications.AddObserver(&observer);
  notifications.BeginUpdate();
  notifications.NotifyPathChanged(1, "/a", true, false);
  notifications.NotifyObservers(2, 0, false);
  notifications.NotifyValueChanged(3, false);
  notifications.NotifyAllChanged();
  notifications.OnVolumeMounted("/mnt/v");
  notifications.OnVolumeUnmounted("/mnt/v");
  notifications.EndUpdate();
  EXPECT_EQ(notifications.GetObserverEntryCount(), 1u);
}

// Each notification reaches its own slot; a paused observer is asked and then
// hears only what is forced.
TEST_F(FileSystemNotificationsTest, PausedObserversHearOnlyForcedNotifications) {
  // forced marks the cases whose slot must also reach the paused observer. The all-changed and
  // volume cases take no flag, yet still reach it.
  struct Case {
    const char* name;
    std::function<void(TFileSystemNotifications&)> notify;
    std::string heard; // without the observer's name
    bool forced;
  } cases[] = {
      {"path", [](auto& n) { n.NotifyPathChanged(7, "/lib/a", true, false); },
       "FileRemoved 7 /lib/a folder", false},
      {"path forced", [](auto& n) { n.NotifyPathChanged(7, "/lib/b.wav", false, true); },
       "FileRemoved 7 /lib/b.wav file", true},
      {"item", [](auto& n) { n.NotifyObservers(9, 0xFFFFFFFFFFFFull, false); }, "FileAdded 9 false",
       false},
      {"item forced", [](auto& n) { n.NotifyObservers(9, 1, true); }, "FileAdded 9 false", true},
      {"value", [](auto& n) { n.NotifyValueChanged(5, false); }, "MetadataChanged 5", false},
      {"value forced", [](auto& n) { n.NotifyValueChanged(5, true); }, "MetadataChanged 5", true},
      {"all", [](auto& n) { n.NotifyAllChanged(); }, "Reset", true},
      {"mounted",
       [](auto& n) { static_cast<IOsVolumeChangesObserver&>(n).OnVolumeMounted("/mnt/usb"); },
       "VolumeAdded /mnt/usb true", true},
      {"unmounted",
       [](auto& n) { static_cast<IOsVolumeChangesObserver&>(n).OnVolumeUnmounted("/mnt/usb"); },
       "VolumeRemoved /mnt/usb false", true},
  };
  for (const Case& test : cases) {
    TEventLog log;
    TRecordingObserver awake(log, "awake"), paused(log, "paused", true);
    // A fresh notifier and log per case keep the cases independent of each other.
    TFileSystemNotifications notifications;
    notifications.AddObserver(&awake);
    notifications.AddObserver(&paused);
    test.notify(notifications);
    // The awake observer is asked and served before the paused one is even asked, so delivery runs
    // observer by observer rather than in two passes.
    TEventLog expected{"awake: IsPaused", "awake: " + test.heard, "paused: IsPaused"};
    if (test.forced)
      expected.push_back("paused: " + test.heard);
    EXPECT_EQ(log, expected) << test.name;
  }
}

TEST_F(FileSystemNotificationsTest, DeadObserverIsSkippedAndDroppedAtTheNextCompaction) {
  TRecordingObserver first(mLog, "first"), last(mLog, "last"), stranger(mLog, "stranger");
  TRefPtr<TRecordingObserver> dying = new TRecordingObserver(mLog, "dying");
  mNotifications->AddObserver(&first);
  mNotifications->AddObserver(dying.Get());
  mNotifications->AddObserver(&last);
  // Observers are not owned: the list adds no count.
  EXPECT_EQ(dying->GetReferenceCount(), 1u);
  // Dropping the only count destroys the observer while its entry is still listed.
  dying = nullptr;

  mNotifications->NotifyValueChanged(4, true);
  // ForwardToObservers sends NotificationsResumed to the live observers without asking IsPaused;
  // the dead entry gets nothing.
  mNotifications->ForwardToObservers();
  EXPECT_THAT(mLog, ElementsAre("first: IsPaused", "first: MetadataChanged 4", "last: IsPaused",
                                "last: MetadataChanged 4", "first: NotificationsResumed",
                                "last: NotificationsResumed"));
  // Skipping the dead observer does not remove its entry; only compaction does that.
  EXPECT_EQ(mNotifications->GetObserverEntryCount(), 3u);

  // Compacting for an observer that is not listed still sweeps the dead one.
  mNotifications->CompactObservers(&stranger);
  EXPECT_EQ(mNotifications->GetObserverEntryCount(), 2u);
  // Compacting for a listed observer removes its entry, which leaves only "last".
  mNotifications->CompactObservers(&first);
  mLog.clear();
  mNotifications->NotifyAllChanged();
  EXPECT_THAT(mLog, ElementsAre("last: IsPaused", "last: Reset"));
}

TEST_F(FileSystemNotificationsTest, OnlyTheOutermostBatchIsAnnouncedAndEnded) {
  TRecordingObserver early(mLog, "early"), late(mLog, "late", true), last(mLog, "last"),
      outside(mLog, "outside");
  mNotifications->AddObserver(&early);
  // Outside a batch, adding an observer sends it nothing.
  EXPECT_THAT(mLog, IsEmpty());

  mNotifications->BeginUpdate();
  mNotifications->BeginUpdate();
  // Joining inside a batch sends NotificationsSuspended at once, even to a paused observer.
  // Nothing is sent for a null pointer.
  mNotifications->AddObserver(&late);
  mNotifications->AddObserver(nullptr);
  // The second BeginUpdate sent nothing: only the first one, which raises the depth from 0,
  // announces the batch.
  EXPECT_THAT(mLog, ElementsAre("early: NotificationsSuspended", "late: NotificationsSuspended"));

  mLog.clear();
  mNotifications->EndUpdate();
  // The inner EndUpdate only lowers the depth and sends nothing.
  EXPECT_THAT(mLog, IsEmpty());
  mNotifications->AddObserver(&last);
  EXPECT_THAT(mLog, ElementsAre("last: NotificationsSuspended"));
  // The end of the batch reaches paused observers without asking them.
  mLog.clear();
  mNotifications->EndUpdate();
  EXPECT_THAT(mLog, ElementsAre("early: NotificationsResumed", "late: NotificationsResumed",
                                "last: NotificationsResumed"));

  mLog.clear();
  mNotifications->AddObserver(&outside);
  EXPECT_THAT(mLog, IsEmpty());
}

TEST_F(FileSystemNotificationsTest, ObserversAddedWhileTheBatchEndsHearTheEnd) {
  TRecordingObserver host(mLog, "host");
  // Enough guests to move the list while the walk is inside it.
  std::deque<TRecordingObserver> guests;
  // The host adds 20 guests while NotificationsResumed is being delivered. The deque keeps each
  // guest at a fixed address while more are appended.
  host.mOnResumed = [&] {
    for (int i = 0; i < 20; ++i)
      mNotifications->AddObserver(&guests.emplace_back(mLog, "guest" + std::to_string(i)));
  };
  mNotifications->AddObserver(&host);
  mNotifications->BeginUpdate();
  mNotifications->EndUpdate();

  // The count is two host lines, suspended and resumed, plus one resumed line per guest. Guests
  // that joined during the walk are reached by that same batch end.
  EXPECT_EQ(mLog.size(), 2u + 20u);
  EXPECT_EQ(mLog.back(), "guest19: NotificationsResumed");
  // Joined after the depth fell to 0: no NotificationsSuspended for them.
  EXPECT_EQ(std::count(mLog.begin(), mLog.end(), "guest0: NotificationsSuspended"), 0);
  EXPECT_EQ(std::count(mLog.begin(), mLog.end(), "guest0: NotificationsResumed"), 1);
}

TEST_F(FileSystemNotificationsTest, ObserversAddedDuringANotificationAreNotReachedByIt) {
  TRecordingObserver host(mLog, "host"), other(mLog, "other");
  std::deque<TRecordingObserver> guests;
  host.mOnFileAdded = [&] {
    for (int i = 0; i < 20; ++i)
      mNotifications->AddObserver(&guests.emplace_back(mLog, "guest" + std::to_string(i)));
  };
  mNotifications->AddObserver(&host);
  mNotifications->AddObserver(&other);
  // The guests the host adds are not reached by this notification, yet they stay listed: 2 + 20
  // entries.
  mNotifications->NotifyObservers(3, 0, false);
  EXPECT_THAT(mLog, ElementsAre("host: IsPaused", "host: FileAdded 3 false", "other: IsPaused",
                                "other: FileAdded 3 false"));
  EXPECT_EQ(mNotifications->GetObserverEntryCount(), 22u);
}

TEST_F(FileSystemNotificationsTest, ObserverAddedTwiceHearsTwiceAndLeavesAtOnce) {
  TRecordingObserver twice(mLog, "twice"), once(mLog, "once");
  mNotifications->AddObserver(&twice);
  mNotifications->AddObserver(&once);
  mNotifications->AddObserver(&twice);
  // An observer listed twice is served at each of its positions, in listing order.
  mNotifications->NotifyPathChanged(1, "/x", false, false);
  EXPECT_THAT(mLog, ElementsAre("twice: IsPaused", "twice: FileRemoved 1 /x file", "once: IsPaused",
                                "once: FileRemoved 1 /x file", "twice: IsPaused",
                                "twice: FileRemoved 1 /x file"));

  // One compaction drops both entries of the observer.
  mNotifications->CompactObservers(&twice);
  EXPECT_EQ(mNotifications->GetObserverEntryCount(), 1u);
  mLog.clear();
  mNotifications->OnVolumeMounted("/media/disk");
  EXPECT_THAT(mLog, ElementsAre("once: IsPaused", "once: VolumeAdded /media/disk true"));
}

TEST_F(FileSystemNotificationsTest, ObserverExceptionLeavesTheNotification) {
  TRecordingObserver thrower(mLog, "thrower"), after(mLog, "after");
  thrower.mOnFileAdded = [] { throw std::runtime_error("observer failed"); };
  mNotifications->AddObserver(&thrower);
  mNotifications->AddObserver(&after);
  // The exception propagates out of NotifyObservers and the walk stops there: "after" is neither
  // asked nor served.
  EXPECT_THROW(mNotifications->NotifyObservers(1, 0, false), std::runtime_error);
  EXPECT_THAT(mLog, ElementsAre("thrower: IsPaused", "thrower: FileAdded 1 false"));
}

// Either side may die first without leaving the other a stale link.
TEST_F(FileSystemNotificationsTest, NotifierAndObserverMayDieInEitherOrder) {
  {
    TRefPtr<TRecordingObserver> observer = new TRecordingObserver(mLog, "observer");
    mNotifications->AddObserver(observer.Get());
    // Drops the fixture's count while the observer it lists is still alive; the observer is
    // destroyed at the end of the block.
    mNotifications = nullptr;
  }
  TRefPtr<TFileSystemNotifications> notifications = new TFileSystemNotifications;
  {
    TRecordingObserver observer(mLog, "short");
    // This time the observer is destroyed while the notifier still lists it.
    notifications->AddObserver(&observer);
  }
  // Held as the volume source holds it: through the interface, with a count.
  TInterfaceRefPtr<IOsVolumeChangesObserver> volumes(notifications);
  // The interface pointer's count keeps the notifier usable after its TRefPtr is dropped.
  notifications = nullptr;
  volumes->OnVolumeMounted("/mnt/late");
  // Neither destroyed observer is reached, so nothing is logged.
  EXPECT_THAT(mLog, IsEmpty());
}

} // namespace
