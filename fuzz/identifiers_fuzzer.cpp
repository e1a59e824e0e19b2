// Device and browser identifiers from any text; the first byte chooses which,
// or asks for a device identifier built from the text. Nothing throws, no
// fatal check fires, the normal form of a device identifier is its own normal
// form, and built identifiers read back their names.

#include "FuzzSupport.h"
#include "quorvan/string/UriUtils.h"
#include "quorvan/vesk_library/BrowserId.h"
#include "quorvan/vesk_library/DeviceId.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace quorvan::vesk_library;

using fuzz::check;

void fuzzDeviceId(const std::string& text) {
  const std::optional<ParsedUri> uri = parseDeviceId(text);
  if (uri) {
    (void)versionOfParsedDeviceId(*uri);
    (void)isPreliminaryDeviceId(*uri);
  }
  const std::string normal = normalizeDeviceId(text);
  check(normalizeDeviceId(normal) == normal);
  const DeviceFormat format = deviceFormatOfDeviceId(text);
  const std::string name = deviceNameOfDeviceId(text);
  if (normal.empty()) {
    check(format == 0 && name.empty());
  } else {
    check(deviceFormatOfDeviceId(normal) == format);
    check(deviceNameOfDeviceId(normal) == name);
  }
  (void)versionOfDeviceId(text);
  (void)subtypeOfDeviceId(text);
  const PatchLocation location = parsePatchLocation(name);
  check(location.kind <= PatchLocation::absolute);
  (void)parsePatchLocation(text);
}

// A name and a display name (split at the first NUL) written into an
// identifier read back unchanged, and no byte of them makes a query pair.
void fuzzDeviceIdBuilder(std::string_view text, DeviceType kind) {
  const std::size_t split = text.find('\0');
  const std::string name(text.substr(0, split));
  const std::string displayName(split == std::string_view::npos ? std::string_view()
                                                                : text.substr(split + 1));
  const std::string id(DeviceId("vst", name, kind, displayName, std::nullopt).str());
  const std::optional<ParsedUri> uri = parseDeviceId(id);
  check(uri.has_value());
  check(quorvan::string::percent_decode(displayNameParameter(*uri)) == displayName);
  check(!isPreliminaryDeviceId(*uri) && !versionOfDeviceId(id));
  if (!name.empty()) {
    check(deviceNameOfDeviceId(id) == name);
    check(normalizeDeviceId(id) == id);
  }
}

void fuzzBrowserId(std::string_view text) {
  // The text up to the first NUL names the identifier, the rest is a
  // component to append.
  const std::size_t split = text.find('\0');
  const std::string_view component =
      split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  BrowserId id(text.substr(0, split));
  const bool valid = id.isValid();
  const bool had = id.hasRelPath();
  const std::string before(id.relPath());
  const BrowserId child = id.child(component);
  check(std::string(id.relPath()) == before);
  id.appendRelPath(component);
  check(id.isValid() == valid);
  if (valid) {
    check(id.hasRelPath());
    check(std::string(id.relPath()) ==
          (had ? before + ":" : std::string()) + std::string(component));
    check(child.relPath() == id.relPath());
  } else {
    check(id.relPath().empty() && child.relPath().empty());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1)
    fuzzBrowserId(text);
  else if (data[0] & 2)
    fuzzDeviceIdBuilder(text, data[0] & 4 ? DeviceType::instrument : DeviceType::audioEffect);
  else
    fuzzDeviceId(text);
  return 0;
}
