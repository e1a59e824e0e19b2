// A watcher of one registry key's values. It owns an open key and a
// manual-reset event; armed, the registry layer signals the event at the
// next change of the key's values. Its owner polls HasChanged and calls
// Rearm after handling a change, which resets the event and arms again.
// Creating the key and event is the owner's business.
//
// Thread-safety: none; polled by the thread that owns it.
#pragma once

#include "Kestos/object/TForgetable.h"

#include "quorvan/system/Event.h"
#include "quorvan/system/Registry.h"

class TRegistryKeyObserver : public TForgetable {
public:
  // Takes over both handles; call Arm once afterwards.
  TRegistryKeyObserver(quorvan::system::RegistryKeyHandle key,
                       quorvan::system::EventHandle event) noexcept
      : mKey(key), mEvent(event) {}
  // Closes the event, then the key; failures are logged, never thrown.
  ~TRegistryKeyObserver() override;

  // Asks for one signal at the next change; a refusal is logged and leaves
  // the watcher unarmed.
  void Arm();
  bool HasChanged() const;
  // After a change: resets the event and arms again; otherwise nothing.
  void Rearm();

private:
  static void CloseEvent(quorvan::system::EventHandle event);
  static void CloseKey(quorvan::system::RegistryKeyHandle key);

  quorvan::system::RegistryKeyHandle mKey;
  quorvan::system::EventHandle mEvent;
};
