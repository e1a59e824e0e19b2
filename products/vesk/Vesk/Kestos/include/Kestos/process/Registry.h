// Reading values of the registry layer (quorvan/system/Registry.h) for the
// rest of the framework. A missing key or value is an ordinary answer: the
// readers then give an empty optional, never an error. An empty key path
// means the root key itself, an empty value name the key's default value.
//
// Thread-safety: no state; any thread.
#pragma once

#include "Kestos/text/TString.h"

#include "quorvan/system/Registry.h"

#include <cstdint>
#include <optional>

// A text value (string or multi-string) under HKEY_LOCAL_MACHINE, up to its
// first NUL, so that a multi-string gives its first string. Other types give
// no value.
std::optional<TString> SReadRegistryString(const TString& subKey, const TString& valueName);

// A 32-bit value (REG_DWORD, four bytes) under the root; any other answer
// gives no value.
std::optional<std::uint32_t> SReadRegistryDword(quorvan::system::RegistryRoot root,
                                                const TString& subKey, const TString& valueName);

// The number of direct sub-keys of the key under HKEY_LOCAL_MACHINE; 0 when
// the key cannot be opened.
std::uint32_t SGetRegistrySubKeyCount(const TString& subKey);
