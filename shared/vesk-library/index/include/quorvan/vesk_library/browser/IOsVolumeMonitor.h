//===- quorvan/vesk_library/browser/IOsVolumeMonitor.h ----------*- C++ -*-===//
//
// IOsVolumeMonitor: the host's source of volume events. The browser hands
// it the object that fans volume changes out to its observers; what the
// monitor does otherwise is the host's business.
//
// Thread-safety: none; called on the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IOSVOLUMEMONITOR_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IOSVOLUMEMONITOR_H

#include "Kestos/files/IOsVolumeChangesObserver.h"
#include "Kestos/object/TInterfaceRefPtr.h"

class IOsVolumeMonitor {
public:
  // The observer hears of every volume that comes or goes from now on.
  virtual void AddVolumeChangesObserver(TInterfaceRefPtr<IOsVolumeChangesObserver> observer) = 0;

protected:
  ~IOsVolumeMonitor() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IOSVOLUMEMONITOR_H
