/*
 * Names the calling thread, or a given one, through the system call, converting UTF-8 to UTF-16
 * and back.
 */
#include "Kestos/threads/ThreadName.h"

#include "quorvan/string/UnicodeConversion.h"
#include "quorvan/system/Thread.h"

namespace {

constexpr std::uint32_t kErrnoFacility = 0x80070000;

// Keeps the low 16 bits of errno under the constant, so 22 becomes 0x80070016.
HRESULT HResultFromErrno(int error) {
  return static_cast<HRESULT>(kErrnoFacility | (static_cast<std::uint32_t>(error) & 0xFFFF));
}

} // namespace

void SSetCurrentThreadName(const std::string& name) {
  SSetThreadDescription(::pthread_self(), quorvan::string::to_utf16(name));
}

HRESULT SSetThreadDescription(pthread_t thread, std::u16string_view description) {
  const int error = quorvan::system::SetThreadName(thread, quorvan::string::to_utf8(description));
  return error == 0 ? 0 : HResultFromErrno(error);
}
