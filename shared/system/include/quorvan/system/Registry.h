// The registry layer: a small read-mostly key/value store that stands in for
// the Windows registry. It answers the few keys the system reads, filled on
// first use from their Linux sources (RegistrySources.h); tests and tools put
// their own keys and values in through the changing functions below.
//
// Keys are paths of elements separated by "\" under a root; an empty path is
// the root itself, empty elements are skipped, and key and value names
// compare with ASCII case folding. The empty value name is the key's default
// value. Text is UTF-8 here.
//
// A key can be watched: NotifyRegistryKeyChange signals an event once, at the
// next change of the key's own values (a value set or deleted, the key
// deleted, the contents replaced); changes in its sub-keys do not count.
//
// Thread-safety: every function may be called on any thread; the store has a
// lock of its own.
#pragma once

#include "quorvan/system/Event.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::system {

// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
enum class RegistryRoot : std::uint8_t { localMachine, currentUser };

// The numbers of REG_SZ, REG_BINARY, REG_DWORD and REG_MULTI_SZ.
enum class RegistryValueType : std::uint32_t { string = 1, binary = 3, dword = 4, multiString = 7 };

struct RegistryValue {
  RegistryValueType type = RegistryValueType::binary;
  // string: UTF-8 text; multiString: each text followed by a NUL; dword: four
  // bytes in the machine's order; binary: the bytes.
  std::string data;

  static RegistryValue String(std::string_view utf8);
  static RegistryValue MultiString(const std::vector<std::string>& utf8);
  static RegistryValue Dword(std::uint32_t value);
  static RegistryValue Binary(std::string_view bytes);

  bool operator==(const RegistryValue&) const = default;
};

// A key (created with its parents) and, when given, one value of it.
struct RegistryEntry {
  RegistryRoot root = RegistryRoot::localMachine;
  std::string subKey;
  std::string valueName;
  std::optional<RegistryValue> value;
};

enum class RegistryKeyHandle : std::uint64_t { none = 0 };

// Reading.

// The value; nothing when the key or the value does not exist.
std::optional<RegistryValue> ReadRegistryValue(RegistryRoot root, std::string_view subKey,
                                               std::string_view valueName);

// 0, or ENOENT when the key does not exist.
int OpenRegistryKey(RegistryRoot root, std::string_view subKey, RegistryKeyHandle& key);
// 0, or EBADF when the handle is not open.
int CloseRegistryKey(RegistryKeyHandle key);
// The number of direct sub-keys: 0, EBADF, or ENOENT when the key has been
// deleted since it was opened.
int CountRegistrySubKeys(RegistryKeyHandle key, std::uint32_t& count);
// Signals the event once at the next change of the key's values; the
// request is then used up. 0, EBADF, or ENOENT for a deleted key.
int NotifyRegistryKeyChange(RegistryKeyHandle key, EventHandle event);

// Changing.

// Creates the key and its parents when missing, then sets the value.
void SetRegistryValue(RegistryRoot root, std::string_view subKey, std::string_view valueName,
                      RegistryValue value);
void CreateRegistryKey(RegistryRoot root, std::string_view subKey);
// False when there was no such value.
bool DeleteRegistryValue(RegistryRoot root, std::string_view subKey, std::string_view valueName);
// Deletes the key with all its sub-keys; false when it does not exist or is
// a root.
bool DeleteRegistryKey(RegistryRoot root, std::string_view subKey);
// Makes the entries the whole contents; open handles stay open, and every
// pending notification is signalled.
void ReplaceRegistry(const std::vector<RegistryEntry>& entries);

} // namespace quorvan::system
