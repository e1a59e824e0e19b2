// TFileSystemObserver: the base of objects that hear about changes of the
// library's file system through TFileSystemNotifications. Every notification
// does nothing here and no observer is paused; observers override what they
// need. Observers are held weakly, so one that dies simply stops hearing.
//
// Thread-safety: none; an observer is called on its notifier's thread.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/text/TString.h"

#include "quorvan/filesystem/Path.h"

#include <cstdint>

// A volume that came (mAdded true) or went (mAdded false).
struct TVolumeChange {
  quorvan::filesystem::path mPath;
  bool mAdded = true;
};

class TFileSystemObserver : public TForgetable {
public:
  // A paused observer misses the notifications that are not forced.
  virtual bool IsPaused() const;
  // The file id and path are made once per notification and shared by all
  // observers, hence the const references.
  virtual void FileRemoved(const std::uint32_t& fileId, const TString& path, bool isFolder);
  virtual void FileAdded(const std::uint32_t& fileId, bool flag);
  virtual void MetadataChanged(const std::uint32_t& fileId);
  virtual void Reset();
  // A batch of changes began before or while the observer joined.
  virtual void NotificationsSuspended();
  // The batch of changes ended.
  virtual void NotificationsResumed();
  virtual void VolumeAdded(const TVolumeChange& change);
  virtual void VolumeRemoved(const TVolumeChange& change);
};
