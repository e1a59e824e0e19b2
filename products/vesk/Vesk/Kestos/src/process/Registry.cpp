/*
 * Reads registry values and subkey counts through the system layer, turning TString names into
 * UTF-8 and the results back. String reads always use the local-machine root and accept single and
 * multi-string values. Dword reads take any root and need exactly four data bytes.
 */
#include "Kestos/process/Registry.h"

#include <cstring>

using quorvan::system::RegistryRoot;
using quorvan::system::RegistryValue;
using quorvan::system::RegistryValueType;

namespace {

std::optional<RegistryValue> ReadValue(RegistryRoot root, const TString& subKey,
                                       const TString& valueName) {
  return quorvan::system::ReadRegistryValue(root, subKey.ToUtf8String(), valueName.ToUtf8String());
}

} // namespace

std::optional<TString> SReadRegistryString(const TString& subKey, const TString& valueName) {
  std::optional<RegistryValue> value = ReadValue(RegistryRoot::localMachine, subKey, valueName);
  if (!value ||
      (value->type != RegistryValueType::string && value->type != RegistryValueType::multiString))
    return std::nullopt;
  return TString::FromUtf8(value->data);
}

std::optional<std::uint32_t> SReadRegistryDword(RegistryRoot root, const TString& subKey,
                                                const TString& valueName) {
  std::optional<RegistryValue> value = ReadValue(root, subKey, valueName);
  std::uint32_t number = 0;
  // Data of any other size is refused rather than read in part.
  if (!value || value->type != RegistryValueType::dword || value->data.size() != sizeof(number))
    return std::nullopt;
  std::memcpy(&number, value->data.data(), sizeof(number));
  return number;
}

std::uint32_t SGetRegistrySubKeyCount(const TString& subKey) {
  quorvan::system::RegistryKeyHandle key{};
  if (quorvan::system::OpenRegistryKey(RegistryRoot::localMachine, subKey.ToUtf8String(), key) != 0)
    return 0;
  std::uint32_t count = 0;
  // A failed count reports 0, just as a key that can't be opened does; once opened, the key is
  // closed whether or not counting worked.
  if (quorvan::system::CountRegistrySubKeys(key, count) != 0)
    count = 0;
  quorvan::system::CloseRegistryKey(key);
  return count;
}
