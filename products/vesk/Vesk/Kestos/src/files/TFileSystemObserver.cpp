/*
 * Every hook does nothing by default and IsPaused returns false, so PassOn delivers every
 * notification to an observer that overrides nothing.
 */
#include "Kestos/files/TFileSystemObserver.h"

bool TFileSystemObserver::IsPaused() const {
  return false;
}

void TFileSystemObserver::FileRemoved(const std::uint32_t&, const TString&, bool) {}

void TFileSystemObserver::FileAdded(const std::uint32_t&, bool) {}

void TFileSystemObserver::MetadataChanged(const std::uint32_t&) {}

void TFileSystemObserver::Reset() {}

void TFileSystemObserver::NotificationsSuspended() {}

void TFileSystemObserver::NotificationsResumed() {}

void TFileSystemObserver::VolumeAdded(const TVolumeChange&) {}

void TFileSystemObserver::VolumeRemoved(const TVolumeChange&) {}
