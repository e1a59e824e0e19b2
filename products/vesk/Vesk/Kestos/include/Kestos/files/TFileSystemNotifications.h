// TFileSystemNotifications: fans changes of the library's file system out to
// observers that it holds only weakly, in the order they were added. An
// observer that dies leaves an empty entry until the next CompactObservers.
// Batches of changes are enclosed in an update depth: an observer that joins
// while a batch is open hears NotificationsSuspended at once, and the end of
// the outermost batch sends NotificationsResumed to everyone.
//
// Paused observers miss the notifications that are not forced; they are
// asked IsPaused even when the answer does not matter. Observers added
// during a notification are not reached by it, except during
// ForwardToObservers, which also reaches observers added while it runs.
//
// Thread-safety: none; the list and the depth belong to one thread.
#pragma once

#include "Kestos/files/IOsVolumeChangesObserver.h"
#include "Kestos/files/TFileSystemObserver.h"
#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TWeakPtr.h"
#include "Kestos/text/TString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TFileSystemNotifications : public TForgetable, public IOsVolumeChangesObserver {
public:
  TFileSystemNotifications() = default;
  TFileSystemNotifications(const TFileSystemNotifications&) = delete;
  TFileSystemNotifications& operator=(const TFileSystemNotifications&) = delete;
  ~TFileSystemNotifications() override;

  // Appends a weak entry; adding one observer twice lists it twice. Inside
  // an open batch the observer hears NotificationsSuspended at once. A null
  // observer is ignored.
  void AddObserver(TFileSystemObserver* observer);
  // Removes every entry of observer and every dead entry, keeping the order
  // of the rest.
  void CompactObservers(const TFileSystemObserver* observer);

  // Opens a batch (the depth rises by one); opening the outermost one sends
  // NotificationsSuspended to every observer.
  void BeginUpdate();
  // Closes a batch; closing the outermost one runs ForwardToObservers.
  void EndUpdate();
  // NotificationsResumed to every observer, paused or not.
  void ForwardToObservers();

  // FileRemoved (kind, path, flag).
  void NotifyPathChanged(std::uint32_t kind, const TString& path, bool flag, bool force);
  // FileAdded (id, false). The second argument is not read.
  void NotifyObservers(std::uint32_t id, std::uint64_t unused, bool force);
  // MetadataChanged (value).
  void NotifyValueChanged(std::uint32_t value, bool force);
  // Reset, forced.
  void NotifyAllChanged();

  // VolumeAdded / VolumeRemoved, forced.
  void OnVolumeMounted(const quorvan::filesystem::path& volume) override;
  void OnVolumeUnmounted(const quorvan::filesystem::path& volume) override;

  // Entries in the list, dead ones included.
  std::size_t GetObserverEntryCount() const noexcept { return mObservers.size(); }

private:
  template <typename TNotify> void PassOn(bool force, const TNotify& notify);

  std::vector<TWeakPtr<TFileSystemObserver>> mObservers;
  std::int32_t mUpdateDepth = 0;
};
