/*
 * Carries out the key watcher's cycle. Arm asks the registry layer to signal the owned event at
 * the key's next change, HasChanged polls that event, and Rearm acts only once it is signalled.
 * Close failures are logged, with the event error shown in hex.
 */
#include "process/RegistryKeyObserver.h"

#include "quorvan/logging/LineFactory.h"

using quorvan::logging::Level;
using quorvan::logging::openDefaultLine;

TRegistryKeyObserver::~TRegistryKeyObserver() {
  CloseEvent(mEvent);
  CloseKey(mKey);
}

void TRegistryKeyObserver::Arm() {
  if (quorvan::system::NotifyRegistryKeyChange(mKey, mEvent) != 0)
    openDefaultLine(Level::error) << "Error registering notifier";
}

bool TRegistryKeyObserver::HasChanged() const {
  return quorvan::system::IsEventSignalled(mEvent);
}

void TRegistryKeyObserver::Rearm() {
  if (!HasChanged())
    return;
  // The reset comes before Arm, because resetting afterwards could wipe a signal the fresh request
  // had already raised.
  quorvan::system::ResetEvent(mEvent);
  Arm();
}

void TRegistryKeyObserver::CloseEvent(quorvan::system::EventHandle event) {
  if (int error = quorvan::system::CloseEvent(event))
    openDefaultLine(Level::error) << "WinRegistry: Error closing event handle: "
                                  << quorvan::logging::RadixNumber{static_cast<unsigned>(error),
                                                                   16};
}

void TRegistryKeyObserver::CloseKey(quorvan::system::RegistryKeyHandle key) {
  if (quorvan::system::CloseRegistryKey(key) != 0)
    openDefaultLine(Level::error) << "Error closing key";
}
