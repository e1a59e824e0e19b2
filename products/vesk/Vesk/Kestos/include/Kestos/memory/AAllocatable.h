// AAllocatable: root of the classes whose objects are allocated by exact
// size. new takes the object's size from SAllocate and delete gives it back
// with SDeallocate and the same size, so small objects come from the
// exact-size pools and nothing goes through the general-purpose heap.
//
// Thread-safety: as SAllocate and SDeallocate (any thread).
#pragma once

#include "Kestos/memory/SmallBlockPool.h"

#include <cstddef>

class AAllocatable {
public:
  static void* operator new(std::size_t size) { return SAllocate(size); }
  // With a virtual destructor further down, size is that of the dynamic type.
  static void operator delete(void* block, std::size_t size) noexcept { SDeallocate(block, size); }

protected:
  // Not virtual: deleting through an AAllocatable pointer would pass the
  // wrong size, so it is not allowed.
  ~AAllocatable() = default;
};
