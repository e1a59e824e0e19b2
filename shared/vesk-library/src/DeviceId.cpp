//===- DeviceId.cpp - Device identifiers ----------------------------------===//

#include "quorvan/vesk_library/DeviceId.h"

#include "quorvan/Assert.h"
#include "quorvan/filesystem/PathConversions.h"
#include "quorvan/string/UriUtils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace quorvan::vesk_library {

namespace {

// The assertion report names the unit by this text.
constexpr const char* kDeviceIdSource = "shared/vesk-library/src/DeviceId";
constexpr int kPatchPathAssertionLine = 566;

// Packs four characters into one 32-bit value, first character in the top byte, so "abcd" gives
// 0x61626364. The fifth array slot is the literal's terminating null and is ignored. Each char
// passes through unsigned char first, so a byte above 0x7F cannot sign-extend into the higher
// bytes.
constexpr std::uint32_t fourcc(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The parsed text of a valid identifier; its parts are views into the path
// and are split again where needed, so that moving the URI never leaves a
// view behind.
struct ValidDeviceId {
  ParsedUri uri;
  // Callers must use the returned views at once, as id->parts().vendor is used below, because they
  // point into this object's uri and die with it.
  DeviceIdParts parts() const noexcept { return splitDeviceIdPath(uri.path()); }
};

// Gives a value only for text whose scheme is "device", that has no authority, and whose path
// splits into three non-empty parts with no "%00" in the name. The format, name and normalize
// readers below all go through here, so they reject the same inputs.
std::optional<ValidDeviceId> validDeviceId(const std::string& text) {
  std::optional<ParsedUri> uri = parseDeviceId(text);
  // An identifier is "device:" and a path. With an authority the normal
  // form, which keeps only the path, would read back as another text.
  if (!uri || uri->hasAuthority() || !isValidDeviceIdParts(splitDeviceIdPath(uri->path())))
    return std::nullopt;
  return ValidDeviceId{std::move(*uri)};
}

// AU is the one vendor that maps to two format bits. This is true if either bit is set, so the
// combined mask that vendorFormatBits returns for "au" also counts.
bool isAudioUnitFormat(DeviceFormat bits) noexcept {
  return (bits & (kAu2DeviceFormat | kAu3DeviceFormat)) != 0;
}

// Each element is compared with ".." exactly, so elements such as "..." or "a..b" pass. Pack and
// app locations use this so that a relative path cannot climb out of its root.
bool hasDotDotElement(const quorvan::filesystem::path& p) {
  for (const quorvan::filesystem::path& element : p)
    if (element.native() == u"..")
      return true;
  return false;
}

// Not absolute, not empty, and its normal form does not begin with '/'.
bool isRelativePatchPath(const quorvan::filesystem::path& p) {
  if (p.empty() || p.is_absolute())
    return false;
  const quorvan::filesystem::path normal =
      quorvan::filesystem::to_generic(quorvan::filesystem::normalize(p));
  // An empty normal form is accepted here as relative. Only a leading '/' in the generic form
  // rejects.
  return normal.empty() || normal.native().front() != u'/';
}

// A query value as the builder encodes it, with ';' and '?' escaped as well:
// the readers split the query at ';' too, so a literal one would end the
// value and start another pair ("Foo;pre" would read as "Foo" and a bare
// "pre"); the rescan's SQL test for the preliminary mark takes '?' for a
// separator, so "x?pre" would read as preliminary there.
std::string encodedQueryValue(std::string_view value) {
  quorvan::string::detail::ChunkBuffer buffer(2 * static_cast<std::uint64_t>(value.size()));
  quorvan::string::percent_encode(buffer, value, quorvan::string::UriComponent::query_item);
  std::string encoded;
  encoded.reserve(buffer.size());
  // Only the ';' and '?' that percent_encode left literal are rewritten, each as a three-character
  // escape. For example, "a;b?c" becomes "a%3Bb%3Fc", so the string can grow past the reserved
  // size.
  for (const char c : buffer.str()) {
    if (c == ';')
      encoded += "%3B";
    else if (c == '?')
      encoded += "%3F";
    else
      encoded += c;
  }
  return encoded;
}

// Reads "pack@<id>:<relative path>". The id is the text between the first '@' and the next ':',
// and it is percent-decoded. So "pack@My%20Pack:Samples/kick.wav" gives pack id "My Pack" and path
// "Samples/kick.wav". An empty id, a failed decode, an empty or non-relative path, or any ".."
// element gives the default PatchLocation.
PatchLocation packLocation(const std::string& name) {
  const std::size_t at = name.find('@');
  const std::size_t colon = name.find(':', at + 1);
  // When the ':' comes right after '@', the id text is empty. Searching from at + 1 means a ':'
  // before the '@' is never taken.
  if (colon == std::string::npos || colon == at + 1)
    return {};
  std::optional<std::string> packId =
      quorvan::string::percent_decode(std::string_view(name).substr(at + 1, colon - at - 1));
  const std::string relative = name.substr(colon + 1);
  if (!packId || packId->empty() || relative.empty())
    return {};
  quorvan::filesystem::path p(relative);
  if (!isRelativePatchPath(p) || hasDotDotElement(p))
    return {};
  return {PatchLocation::pack, std::move(*packId), std::move(p)};
}

PatchLocation appOrAbsoluteLocation(const std::string& name, bool absolute) {
  // parsePatchLocation only calls this for names that begin "app@" or "abs@". So the cut falls
  // right after that four-character prefix.
  const std::string text = name.substr(name.find('@') + 1);
  if (text.empty())
    return {};
  quorvan::filesystem::path p(text);
  // An absolute location needs only is_absolute, with no ".." check. An app location, such as
  // "app@Presets/x.adg" giving "Presets/x.adg", must be relative and free of "..".
  if (absolute)
    return p.is_absolute() ? PatchLocation{PatchLocation::absolute, {}, std::move(p)}
                           : PatchLocation{};
  if (!isRelativePatchPath(p) || hasDotDotElement(p))
    return {};
  return {PatchLocation::app, {}, std::move(p)};
}

} // namespace

// The returned word becomes the middle part of the identifier path. An enumerator value outside
// the four cases gives nullptr, and the constructor then leaves the kind part empty.
const char* deviceTypeWord(DeviceType kind) noexcept {
  switch (kind) {
  case DeviceType::undefined:
    return "undefined";
  case DeviceType::instrument:
    return "instr";
  case DeviceType::audioEffect:
    return "audiofx";
  case DeviceType::midiEffect:
    return "midifx";
  }
  return nullptr;
}

// Matching is exact and case-sensitive, so "instrument" or "Audio effect" give undefined.
DeviceType deviceTypeFromLabel(const std::string& label) noexcept {
  if (label == "Instrument")
    return DeviceType::instrument;
  if (label == "Audio Effect")
    return DeviceType::audioEffect;
  if (label == "Midi Effect")
    return DeviceType::midiEffect;
  return DeviceType::undefined;
}

// Builds "device:<vendor>:<word>:<name>", with optional "n" and "v" query pairs. For example,
// vendor "vst", name "Foo", an instrument, display name "A;B" and version 3 give path
// "vst:instr:Foo", n "A%3BB" and v "3". The name is passed to set_path as given.
DeviceId::DeviceId(const std::string& vendor, const std::string& name, DeviceType kind,
                   const std::string& displayName, const std::optional<std::int32_t>& version) {
  std::string path = vendor;
  path += ':';
  if (const char* word = deviceTypeWord(kind))
    path += word;
  path += ':';
  path += name;
  quorvan::string::UriBuilder builder;
  builder.set_scheme("device").set_path(path);
  // An empty display name adds no "n" pair, so readers see the name as absent rather than empty.
  if (!displayName.empty())
    builder.add_raw_query("n", encodedQueryValue(displayName));
  if (version)
    builder.add_raw_query("v", std::to_string(*version));
  mText = builder.str();
}

// Each listed case is zero or a single format bit. Both AU bits share the vendor "au", so only "v"
// lets deviceFormatOfDeviceId tell them apart again. Any other value, such as two bits together,
// leaves the vendor empty, and the resulting id then fails isValidDeviceIdParts.
DeviceId deviceIdForFormat(DeviceFormat format, const std::string& name, DeviceType kind,
                           const std::string& displayName,
                           const std::optional<std::int32_t>& version) {
  const char* vendor = "";
  switch (format) {
  case 0:
    vendor = "undefined";
    break;
  case kBuiltinDeviceFormat:
    vendor = "quorvan";
    break;
  case kZolDeviceFormat:
    vendor = "z4v";
    break;
  case kAu2DeviceFormat:
  case kAu3DeviceFormat:
    vendor = "au";
    break;
  case kVstDeviceFormat:
    vendor = "vst";
    break;
  case kVst3DeviceFormat:
    vendor = "vst3";
    break;
  }
  return DeviceId(vendor, name, kind, displayName, version);
}

std::optional<ParsedUri> parseDeviceId(const std::string& text) {
  std::optional<ParsedUri> uri = ParsedUri::parse(text);
  // Text that parses but has another scheme is reported the same way as text that does not parse.
  if (uri && uri->scheme() != "device")
    uri.reset();
  return uri;
}

// Splits at the first two colons, and the name keeps any later ones. So "vst:instr:a:b" gives
// vendor "vst", kind "instr" and name "a:b". A missing colon, or nothing after either colon, gives
// all-empty parts. An empty vendor or kind still splits, and isValidDeviceIdParts rejects it.
DeviceIdParts splitDeviceIdPath(std::string_view path) noexcept {
  const std::size_t first = path.find(':');
  if (first == std::string_view::npos || first + 1 == path.size())
    return {};
  const std::size_t second = path.find(':', first + 1);
  if (second == std::string_view::npos || second + 1 == path.size())
    return {};
  return {path.substr(0, first), path.substr(first + 1, second - first - 1),
          path.substr(second + 1)};
}

bool isValidDeviceIdParts(const DeviceIdParts& parts) noexcept {
  // The "%00" test is a literal, case-sensitive match on the still-encoded name.
  return !parts.vendor.empty() && !parts.kind.empty() && !parts.name.empty() &&
         parts.name.find("%00") == std::string_view::npos;
}

// This is the reverse of the vendor names in deviceIdForFormat, except that "undefined" maps to 0
// like any unknown vendor. "au" returns both AU bits because the vendor alone cannot say which
// one.
DeviceFormat vendorFormatBits(std::string_view vendor) noexcept {
  if (vendor == "quorvan")
    return kBuiltinDeviceFormat;
  if (vendor == "z4v")
    return kZolDeviceFormat;
  if (vendor == "au")
    return kAu2DeviceFormat | kAu3DeviceFormat;
  if (vendor == "vst3")
    return kVst3DeviceFormat;
  if (vendor == "vst")
    return kVstDeviceFormat;
  return 0;
}

DeviceFormat deviceFormatOfDeviceId(const std::string& text) {
  std::optional<ValidDeviceId> id = validDeviceId(text);
  if (!id)
    return 0;
  const DeviceFormat bits = vendorFormatBits(id->parts().vendor);
  if (!isAudioUnitFormat(bits))
    return bits;
  // For AU, only a "v" that reads as 3 gives AU3. A missing or unreadable "v", or any other number
  // such as 4, gives AU2.
  return versionOfParsedDeviceId(id->uri).value_or(2) == 3 ? kAu3DeviceFormat : kAu2DeviceFormat;
}

std::string_view queryValue(const ParsedUri& uri, const char* key) noexcept {
  return uri.queryValue(key);
}

// Examples: "v=7" and "v= 7" give 7, since strtol skips leading blanks. "7x", an empty value, and
// a number beyond int32 range give nullopt. ERANGE covers overflow of long, and the INT32 bounds
// cover a long wider than 32 bits.
std::optional<std::int32_t> versionOfParsedDeviceId(const ParsedUri& uri) {
  const std::string value(versionParameter(uri));
  if (value.empty())
    return std::nullopt;
  // As the standard conversion to int reads it: blanks and a sign first,
  // then every remaining character must belong to the number.
  const char* begin = value.c_str();
  char* end = nullptr;
  // strtol sets errno only on overflow, so errno must be cleared first, or a stale ERANGE would
  // reject a good value.
  errno = 0;
  const long number = std::strtol(begin, &end, 10);
  if (end == begin || *end != '\0' || errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
    return std::nullopt;
  return static_cast<std::int32_t>(number);
}

// This only checks the scheme. Unlike the readers that use validDeviceId, it reads the version
// even from an id whose path has empty parts.
std::optional<std::int32_t> versionOfDeviceId(const std::string& text) {
  std::optional<ParsedUri> uri = parseDeviceId(text);
  if (!uri)
    return std::nullopt;
  return versionOfParsedDeviceId(*uri);
}

bool isPreliminaryDeviceId(const ParsedUri& uri) noexcept {
  // The key alone marks an id as preliminary, whatever its value. normalizeDeviceId writes it with
  // an empty value.
  return uri.hasQueryKey("pre");
}

std::string deviceNameOfDeviceId(const std::string& text) {
  std::optional<ValidDeviceId> id = validDeviceId(text);
  if (!id)
    return {};
  // A valid id whose name fails to decode gives an empty string, the same as an invalid id.
  return quorvan::string::percent_decode(id->parts().name).value_or(std::string());
}

// Keeps the scheme and path verbatim. Of the query it keeps "n" only for the vst vendor, "v" only
// for AU above 2, and "pre"; every other pair is dropped. Pairs are written in the fixed order n,
// v, pre, so for example "device:au:instr:X?n=Y&v=2" becomes "device:au:instr:X". Invalid text
// gives an empty string.
std::string normalizeDeviceId(const std::string& text) {
  std::optional<ValidDeviceId> id = validDeviceId(text);
  if (!id)
    return {};
  const DeviceFormat bits = vendorFormatBits(id->parts().vendor);
  quorvan::string::UriBuilder builder;
  builder.set_scheme(id->uri.scheme());
  builder.set_raw_path(id->uri.path());
  const std::string_view displayName = displayNameParameter(id->uri);
  if (bits == kVstDeviceFormat && !displayName.empty())
    builder.add_raw_query("n", displayName);
  const std::optional<std::int32_t> version = versionOfParsedDeviceId(id->uri);
  if (version && isAudioUnitFormat(bits) && *version > 2)
    builder.add_raw_query("v", std::to_string(*version));
  if (isPreliminaryDeviceId(id->uri))
    builder.add_raw_query("pre", "");
  return builder.str();
}

std::uint32_t subtypeOfDeviceId(const std::string& text) noexcept {
  // The whole text must match exactly, so any query pair or change of case gives 0.
  if (text == "device:quorvan:instr:RariRovezIzurid")
    return fourcc("drdp");
  if (text == "device:quorvan:instr:ZlDeviceInstrument" ||
      text == "device:quorvan:midifx:ZlDeviceMidiEffect" ||
      text == "device:quorvan:audiofx:ZlDeviceAudioEffect")
    return fourcc("zlSD");
  return 0;
}

PatchLocation parsePatchLocation(const std::string& name) {
  const std::string_view text(name);
  // "pack@" is five characters, so at least two more are needed, as in "pack@x:y". The "app@" and
  // "abs@" cases likewise need two characters after the four-character prefix.
  if (text.starts_with("pack@") && text.size() >= 7)
    return packLocation(name);
  if ((text.starts_with("app@") || text.starts_with("abs@")) && text.size() >= 6)
    return appOrAbsoluteLocation(name, text.starts_with("abs@"));
  return {};
}

DeviceId deviceIdForPatchPath(const quorvan::filesystem::path& absolutePathToPatch,
                              DeviceType kind) {
  if (!absolutePathToPatch.is_absolute())
    quorvan::failAssertion("absolutePathToPatch.is_absolute()", kDeviceIdSource,
                           kPatchPathAssertionLine);
  // The stored name is "abs@" plus the normalized path in generic UTF-8 form. The display name is
  // the stem of the path as passed, so "/p/Kit.adv" shows as "Kit". Vendor "z4v" reads back as
  // kZolDeviceFormat through vendorFormatBits.
  const std::string name = "abs@" + quorvan::filesystem::SGenericUtf8Path(
                                        quorvan::filesystem::normalize(absolutePathToPatch));
  const std::string displayName = absolutePathToPatch.stem().string();
  return DeviceId("z4v", name, kind, displayName, std::nullopt);
}

} // namespace quorvan::vesk_library
