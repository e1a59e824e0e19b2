// Naming threads, so that debuggers, crash reports and ps show which thread
// is which. The system keeps at most 15 bytes of a name, cut between whole
// UTF-8 characters; whoever needs the whole name keeps it (TThread does).
//
// Thread-safety: any thread.
#pragma once

#include <pthread.h>
#include <cstdint>
#include <string>
#include <string_view>

using HRESULT = std::int32_t;

// Names the calling thread with the UTF-8 \p name.
void SSetCurrentThreadName(const std::string& name);

// Gives \p thread the UTF-16 \p description as its name. 0 (S_OK), or the
// failure as an HRESULT with the errno in its code: 0x80070000 | errno.
HRESULT SSetThreadDescription(pthread_t thread, std::u16string_view description);
