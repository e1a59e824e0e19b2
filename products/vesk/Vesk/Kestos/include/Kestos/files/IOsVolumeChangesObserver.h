// IOsVolumeChangesObserver: what a source of operating-system volume events
// calls when a volume comes or goes. The interface has no count of its own;
// whoever holds it keeps its implementing object alive (TInterfaceRefPtr).
//
// Thread-safety: none; calls come on the thread that owns the implementation.
#pragma once

#include "quorvan/filesystem/Path.h"

class IOsVolumeChangesObserver {
public:
  virtual void OnVolumeMounted(const quorvan::filesystem::path& volume) = 0;
  virtual void OnVolumeUnmounted(const quorvan::filesystem::path& volume) = 0;

protected:
  // Not deleted through the interface: the implementing object is owned
  // through its own count.
  ~IOsVolumeChangesObserver() = default;
};
