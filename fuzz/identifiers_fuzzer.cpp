// Device and browser identifiers from any text; the first byte chooses which.
// Nothing throws, no fatal check fires, and the normal form of a device
// identifier is its own normal form.

#include "FuzzSupport.h"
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
  else
    fuzzDeviceId(text);
  return 0;
}
