//===- quorvan/vesk_library/MetadataKeys.h - Metadata key registry -*- C++ -*-//
//
// The table of metadata keys: for each four-character key id its text name,
// the type of its values (integers or strings), whether it collects several
// values and whether "delete all transient keys" removes it. Look-ups of an
// unknown id or name answer the default row, whose id is "----".
//
// Thread-safety: the built-in registry is built once, on first use, under
// the thread-safe initialisation of a function-local static and only read
// afterwards. The replacement slot is not guarded: whoever fills or empties
// it makes sure that no other thread uses the registry at that moment.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_METADATAKEYS_H
#define QUORVAN_VESK_LIBRARY_METADATAKEYS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvan::vesk_library {

/// The value types of a key, numbered as metadataValueType numbers them.
inline constexpr std::uint32_t kMetadataIntegerType = 0;
inline constexpr std::uint32_t kMetadataStringType = 1;

/// The key id "----": no key.
inline constexpr std::uint32_t kNoMetadataKey = 0x2D2D2D2Du;

struct MetadataKey {
  std::string mName;
  std::uint32_t mId = kNoMetadataKey;
  std::uint32_t mType = kMetadataStringType;
  bool mIsMultiValued = false;
  bool mIsTransient = true;
};

class MetadataKeyRegistry {
public:
  /// The rows in table order; an id or name met again keeps its first row.
  explicit MetadataKeyRegistry(std::vector<MetadataKey> rows);
  MetadataKeyRegistry(const MetadataKeyRegistry&) = delete;
  MetadataKeyRegistry& operator=(const MetadataKeyRegistry&) = delete;

  /// The row of \p id, or the default row.
  const MetadataKey& keyForId(std::uint32_t id) const noexcept;
  /// The row whose name equals \p name byte for byte, or the default row.
  const MetadataKey& keyForName(std::string_view name) const noexcept;

  const MetadataKey& defaultKey() const noexcept { return mDefault; }
  const std::vector<MetadataKey>& keys() const noexcept { return mKeys; }

private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
      return std::hash<std::string_view>()(name);
    }
  };

  MetadataKey mDefault;
  std::vector<MetadataKey> mKeys;
  std::unordered_map<std::uint32_t, std::size_t> mRowOfId;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> mRowOfName;
};

/// The 57 built-in rows in table order.
std::vector<MetadataKey> builtInMetadataKeyRows();

/// The replacement registry when the slot holds one, else the built-in one
/// (which is built at the first call either way).
const MetadataKeyRegistry& metadataKeys();

/// Puts \p replacement into the slot, destroying any registry held before.
void setMetadataKeysReplacement(std::unique_ptr<MetadataKeyRegistry> replacement);

/// Empties the slot and destroys the registry it held.
void resetMetadataKeysReplacement();

} // namespace quorvan::vesk_library

#endif // QUORVAN_VESK_LIBRARY_METADATAKEYS_H
