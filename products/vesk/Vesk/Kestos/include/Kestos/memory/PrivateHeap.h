// The framework's general allocator for blocks of 64 bytes and more: a heap of
// its own over memory mapped from the system, apart from the C runtime's heap.
// Memory that lies free is given back to the system. Corruption found while
// allocating or releasing ends the process with abort() and no message.
//
// Thread-safety: SHeapAlloc and SHeapFree may be called from any thread.
#pragma once

#include <cstdint>

// A block of at least bytes bytes, 8-byte aligned; null when the system
// refuses memory or the request is too large. A request of 0 bytes is served
// as a request of 1 byte.
void* SHeapAlloc(std::uint64_t bytes);

// Gives back a block of SHeapAlloc; null is ignored.
void SHeapFree(void* block);
