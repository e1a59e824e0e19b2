// The operating system's version and the one-line description the start-up
// log prints. There is no Windows version here: the version tests answer
// false, and the description is the system's own name and version
// (os-release's PRETTY_NAME, as the registry layer holds it under
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion" "ProductName").
//
// Thread-safety: the description is filled once, meant to happen on the
// main thread at start-up; everything else may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Whether Windows of at least that version and service pack runs: never.
bool IsWindowsVersionOrGreater(std::uint16_t major, std::uint16_t minor,
                               std::uint16_t servicePackMajor);

// A text value under HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion", up to its first NUL;
// empty when missing or not text.
std::u16string SReadCurrentVersionValue(std::u16string_view valueName);

// "CurrentBuildNumber" as a decimal number; 0 when it is missing or not
// between 0 and 2^31 - 2.
std::uint32_t SGetWindowsBuildNumber();

// Windows 10 or later with build 22000 or later.
bool SIsWindows11OrGreater();

// Fills the description once: at most 63 bytes of UTF-8, cut before a
// character that would not fit whole.
void SInitOsDescription();
// The description, filled first when needed.
const char* SGetOsDescription();
