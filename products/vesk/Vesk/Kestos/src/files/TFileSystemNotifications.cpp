#include "Kestos/files/TFileSystemNotifications.h"

#include <algorithm>

TFileSystemNotifications::~TFileSystemNotifications() = default;

void TFileSystemNotifications::AddObserver(TFileSystemObserver* observer) {
  if (!observer)
    return;
  mObservers.emplace_back(observer);
  if (mUpdateDepth > 0)
    observer->NotificationsSuspended();
}

void TFileSystemNotifications::CompactObservers(const TFileSystemObserver* observer) {
  std::erase_if(mObservers, [observer](const TWeakPtr<TFileSystemObserver>& entry) {
    const TFileSystemObserver* target = entry.Get();
    return !target || target == observer;
  });
}

void TFileSystemNotifications::BeginUpdate() {
  if (++mUpdateDepth != 1)
    return;
  // Bounds taken first: an observer added meanwhile hears it from AddObserver.
  const std::size_t count = mObservers.size();
  for (std::size_t i = 0; i < count && i < mObservers.size(); ++i)
    if (TFileSystemObserver* observer = mObservers[i].Get())
      observer->NotificationsSuspended();
}

void TFileSystemNotifications::EndUpdate() {
  if (--mUpdateDepth == 0)
    ForwardToObservers();
}

void TFileSystemNotifications::ForwardToObservers() {
  // The length is read again before every step, so observers added by an
  // observer reach the end of the batch too.
  for (std::size_t i = 0; i < mObservers.size(); ++i)
    if (TFileSystemObserver* observer = mObservers[i].Get())
      observer->NotificationsResumed();
}

// The walk keeps indexes, never iterators, and its bounds from the start: an
// observer that adds or removes observers while it is called must not make
// the walk read a moved or released entry.
template <typename TNotify>
void TFileSystemNotifications::PassOn(bool force, const TNotify& notify) {
  const std::size_t count = mObservers.size();
  for (std::size_t i = 0; i < count && i < mObservers.size(); ++i) {
    TFileSystemObserver* observer = mObservers[i].Get();
    if (!observer)
      continue;
    // Asked even when forced: the observer may count on the question.
    const bool paused = observer->IsPaused();
    if (!paused || force)
      notify(*observer);
  }
}

void TFileSystemNotifications::NotifyPathChanged(std::uint32_t kind, const TString& path, bool flag,
                                                 bool force) {
  const TString shared = path;
  PassOn(force, [&](TFileSystemObserver& observer) { observer.FileRemoved(kind, shared, flag); });
}

void TFileSystemNotifications::NotifyObservers(std::uint32_t id, std::uint64_t, bool force) {
  PassOn(force, [&](TFileSystemObserver& observer) { observer.FileAdded(id, false); });
}

void TFileSystemNotifications::NotifyValueChanged(std::uint32_t value, bool force) {
  PassOn(force, [&](TFileSystemObserver& observer) { observer.MetadataChanged(value); });
}

void TFileSystemNotifications::NotifyAllChanged() {
  PassOn(true, [](TFileSystemObserver& observer) { observer.Reset(); });
}

void TFileSystemNotifications::OnVolumeMounted(const quorvan::filesystem::path& volume) {
  const TVolumeChange change{volume, true};
  PassOn(true, [&](TFileSystemObserver& observer) { observer.VolumeAdded(change); });
}

void TFileSystemNotifications::OnVolumeUnmounted(const quorvan::filesystem::path& volume) {
  const TVolumeChange change{volume, false};
  PassOn(true, [&](TFileSystemObserver& observer) { observer.VolumeRemoved(change); });
}
