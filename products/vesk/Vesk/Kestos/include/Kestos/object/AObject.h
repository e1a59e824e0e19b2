// AObject: root of the object model; an exact-size allocated object with a
// virtual destructor and Destroy.
//
// Thread-safety: no state of its own.
#pragma once

#include "Kestos/memory/AAllocatable.h"

class AObject : public AAllocatable {
public:
  AObject() noexcept = default;
  AObject(const AObject&) noexcept = default;
  AObject& operator=(const AObject&) noexcept = default;
  virtual ~AObject() = default;

  // Deletes the object.
  virtual void Destroy() { delete this; }
};
