// Device and browser identifiers from any text; the first byte chooses which,
// or asks for a device identifier built from the text. Nothing throws, no
// fatal check fires, the normal form of a device identifier is its own normal
// form, and built identifiers read back their names and are no preliminary
// devices to the C++ reader nor to the rescan's SQL statement.

#include "FuzzSupport.h"
#include "quorvan/string/UriUtils.h"
#include "quorvan/vesk_library/BrowserId.h"
#include "quorvan/vesk_library/DeviceId.h"
#include "quorvan/vesk_library/components/TPluginsScanDbComponent.h"

#include <sqlite3.h>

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

// Whether the statement that resets the scanner version of preliminary
// device ids picks a row holding \p id.
bool resetBySql(const std::string& id) {
  static sqlite3* db = [] {
    sqlite3* opened = nullptr;
    check(sqlite3_open(":memory:", &opened) == SQLITE_OK);
    check(sqlite3_exec(opened,
                       "CREATE TABLE files (file_type INTEGER, scanner_version INTEGER,"
                       " device_id TEXT)",
                       nullptr, nullptr, nullptr) == SQLITE_OK);
    return opened;
  }();
  static sqlite3_stmt* insert = nullptr;
  static sqlite3_stmt* reset = nullptr;
  if (!reset) {
    check(sqlite3_prepare_v2(db, "INSERT INTO files VALUES (1, 5, ?)", -1, &insert, nullptr) ==
          SQLITE_OK);
    check(sqlite3_prepare_v2(db, KResetScannerVersionForPreliminaryDeviceIdStmt, -1, &reset,
                             nullptr) == SQLITE_OK);
    check(sqlite3_bind_int(reset, 1, 1) == SQLITE_OK);
  }
  check(sqlite3_exec(db, "DELETE FROM files", nullptr, nullptr, nullptr) == SQLITE_OK);
  sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  check(sqlite3_step(insert) == SQLITE_DONE);
  sqlite3_reset(insert);
  check(sqlite3_step(reset) == SQLITE_DONE);
  sqlite3_reset(reset);
  return sqlite3_changes(db) > 0;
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
  check(!resetBySql(id));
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
