// TNonAllocatable: base of objects that live only as members or bases of
// other objects (weak references, database components) and must never be
// deleted from the heap. Deleting one through its deleting destructor ends
// the process with abort.
//
// Thread-safety: no state.
#pragma once

#include <cstdlib>

class TNonAllocatable {
public:
  TNonAllocatable() noexcept = default;
  TNonAllocatable(const TNonAllocatable&) noexcept = default;
  TNonAllocatable& operator=(const TNonAllocatable&) noexcept = default;
  virtual ~TNonAllocatable() = default;

  static void operator delete(void*) noexcept { std::abort(); }
};
