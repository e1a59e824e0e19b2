//===- quorvan/vesk_library/DeviceId.h - Device identifiers -----*- C++ -*-===//
//
// A device identifier is one URI text of the scheme "device" whose path is
// <vendor>:<kind>:<name> and whose query may carry a display name ("n"), an
// Audio Unit version ("v") and a preliminary mark ("pre"). This unit builds
// identifiers, validates and normalises stored texts, reads their format,
// version and name, and handles the patch locations of patching-product
// devices. Nothing here throws on bad identifier text: invalid text gives
// the empty text, 0 or an empty optional.
//
// Thread-safety: pure functions and plain values; no state, no locks.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_DEVICEID_H
#define QUORVAN_VESK_LIBRARY_DEVICEID_H

#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/ParsedUri.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvan::vesk_library {

/// The kind of a device; other numbers are possible and have no kind word.
enum class DeviceType : std::uint32_t {
  undefined = 0,
  instrument = 1,
  audioEffect = 2,
  midiEffect = 4,
};

/// A bit set of device families.
using DeviceFormat = std::uint32_t;
inline constexpr DeviceFormat kBuiltinDeviceFormat = 1;
inline constexpr DeviceFormat kZolDeviceFormat = 2;
inline constexpr DeviceFormat kAu2DeviceFormat = 4;
inline constexpr DeviceFormat kVstDeviceFormat = 8;
inline constexpr DeviceFormat kVst3DeviceFormat = 16;
inline constexpr DeviceFormat kAu3DeviceFormat = 32;

/// "undefined", "instr", "audiofx", "midifx"; null for any other number.
const char* deviceTypeWord(DeviceType kind) noexcept;

/// "Instrument", "Audio Effect", "Midi Effect" (exact) give their kind;
/// anything else undefined.
DeviceType deviceTypeFromLabel(const std::string& label) noexcept;

class DeviceId {
public:
  /// "device:" + the encoded path <vendor>:<kind word>:<name>, then "n" with
  /// the encoded display name (';' as "%3B" too, since readers split pairs
  /// there) when it is not empty and "v" when a version is given. A kind
  /// without a word gives <vendor>::<name>, which is invalid.
  DeviceId(const std::string& vendor, const std::string& name, DeviceType kind,
           const std::string& displayName, const std::optional<std::int32_t>& version);

  std::string_view str() const noexcept { return mText; }

private:
  std::string mText;
};

/// The constructor with the vendor word of \p format: 0 "undefined",
/// 1 "quorvan", 2 "z4v", 4 and 32 "au", 8 "vst", 16 "vst3", other values
/// the empty word.
DeviceId deviceIdForFormat(DeviceFormat format, const std::string& name, DeviceType kind,
                           const std::string& displayName,
                           const std::optional<std::int32_t>& version);

/// Views into the still encoded URI path of an identifier.
struct DeviceIdParts {
  std::string_view vendor;
  std::string_view kind;
  std::string_view name;
};

/// The parsed text when it is a URI of the scheme "device" (exact case).
std::optional<ParsedUri> parseDeviceId(const std::string& text);

/// Splits at the first two ':'; all views empty unless text follows each.
DeviceIdParts splitDeviceIdPath(std::string_view path) noexcept;

/// All three parts non-empty and no "%00" in the name.
bool isValidDeviceIdParts(const DeviceIdParts& parts) noexcept;

/// "quorvan" 1, "z4v" 2, "au" 36, "vst3" 16, "vst" 8, anything else 0.
DeviceFormat vendorFormatBits(std::string_view vendor) noexcept;

/// The format of a valid identifier ("au" told apart by its version), else 0.
DeviceFormat deviceFormatOfDeviceId(const std::string& text);

/// The raw value of the first query pair with \p key; empty when none.
std::string_view queryValue(const ParsedUri& uri, const char* key) noexcept;
inline std::string_view versionParameter(const ParsedUri& uri) noexcept {
  return queryValue(uri, "v");
}
inline std::string_view displayNameParameter(const ParsedUri& uri) noexcept {
  return queryValue(uri, "n");
}

/// The "v" value as a whole signed 32-bit decimal number; none otherwise.
std::optional<std::int32_t> versionOfParsedDeviceId(const ParsedUri& uri);
std::optional<std::int32_t> versionOfDeviceId(const std::string& text);

/// The query holds the key "pre", with or without a value.
bool isPreliminaryDeviceId(const ParsedUri& uri) noexcept;

/// The decoded name of a valid identifier; empty when invalid or when the
/// name holds a malformed escape.
std::string deviceNameOfDeviceId(const std::string& text);

/// The path as written, then only "n" (vendor "vst"), "v" ("au" above 2) and
/// "pre", in this order; empty when invalid.
std::string normalizeDeviceId(const std::string& text);

/// 'drdp' for the drum container, 'zlSD' for the three host devices of the
/// patching product (exact text), 0 otherwise.
std::uint32_t subtypeOfDeviceId(const std::string& text) noexcept;

/// Where the file of a patching-product device lies.
struct PatchLocation {
  enum Kind : std::uint32_t { none = 0, pack = 1, app = 2, absolute = 3 };
  std::uint32_t kind = none;
  std::string packId;
  quorvan::filesystem::path path;
};

/// The location in a decoded name: "pack@<encoded id>:<relative path>",
/// "app@<relative path>" or "abs@<absolute path>"; kind none when invalid.
PatchLocation parsePatchLocation(const std::string& name);

/// The "z4v" identifier of an absolute patch file: name "abs@" + the normal
/// form with '/', display name the file's stem. A relative path is a
/// programming error that aborts.
DeviceId deviceIdForPatchPath(const quorvan::filesystem::path& absolutePathToPatch,
                              DeviceType kind);

} // namespace quorvan::vesk_library

#endif // QUORVAN_VESK_LIBRARY_DEVICEID_H
