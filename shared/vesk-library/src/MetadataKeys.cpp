//===- MetadataKeys.cpp - Metadata key registry ---------------------------===//

#include "quorvan/vesk_library/MetadataKeys.h"

#include <utility>

namespace quorvan::vesk_library {

namespace {

// Packs four characters into one number, first character in the highest byte, so "ABCD" gives
// 0x41424344. The array size of 5 takes only a four-letter literal plus its terminating NUL,
// checked at compile time. Each char goes through std::uint8_t before widening so that bytes from
// 0x80 up are not sign-extended where char is signed.
constexpr std::uint32_t code(const char (&text)[5]) noexcept {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) |
         (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// Short aliases that keep each row of the table below on one line.
constexpr std::uint32_t kInt = kMetadataIntegerType;
constexpr std::uint32_t kStr = kMetadataStringType;

// A function-local static rather than a namespace-scope one, so the slot is constructed on first
// use whatever order translation units are initialised in. It stays empty until a replacement
// registry is set.
std::unique_ptr<MetadataKeyRegistry>& replacementSlot() {
  static std::unique_ptr<MetadataKeyRegistry> slot;
  return slot;
}

} // namespace

// Returns a fresh vector on every call; the registry constructor takes it by value and moves it
// into place. Each row holds a name, a four-character code made by code(), a value type and two
// flags.
std::vector<MetadataKey> builtInMetadataKeyRows() {
  return {
      {"qvn-factory-sample", code("QvFS"), kInt, true, true},
      {"qvn-imported-sample", code("QvIS"), kInt, true, true},
      {"qvn-recording-sample", code("QvRS"), kInt, true, true},
      {"album", code("albm"), kStr, true, true},
      {"annotation", code("Anno"), kStr, false, true},
      {"artist", code("arts"), kStr, true, true},
      {"author", code("auth"), kStr, true, true},
      {"vrtfldcfg-keyword", code("AKey"), kStr, true, false},
      {"builtin-content", code("FoBt"), kInt, false, true},
      {"inherited-builtin-content", code("FoIC"), kInt, false, true},
      {"clip-type", code("clty"), kInt, false, true},
      {"cloud-hash-id", code("CcHI"), kStr, false, true},
      {"cloud-song-id", code("CcSI"), kStr, false, true},
      {"cont-device-id", code("DvCI"), kStr, true, true},
      {"description", code("desc"), kStr, true, true},
      {"device-folder", code("FoDv"), kStr, false, true},
      {"device-folder-equivalent", code("FoDE"), kStr, false, true},
      {"device-id", code("DvId"), kStr, false, true},
      {"device-name", code("DvNm"), kStr, false, true},
      {"device-path", code("DvVP"), kStr, false, true},
      {"device-type", code("DvTy"), kStr, false, true},
      {"document-is-backup", code("DoBc"), kInt, false, true},
      {"folder-display-name", code("FoNm"), kStr, false, true},
      {"folder-hidden-in-browse", code("FoHC"), kInt, false, true},
      {"genre", code("genr"), kStr, true, true},
      {"is-plugin-force-dpi", code("PxFD"), kInt, false, false},
      {"is-protected-folder", code("FoPr"), kInt, false, true},
      {"is-templates-folder", code("FoTp"), kInt, false, true},
      {"keyword", code("Keyw"), kStr, true, true},
      {"limitations", code("LmtS"), kStr, false, true},
      {"location", code("loct"), kStr, true, true},
      {"pack-display-name", code("PaNm"), kStr, false, true},
      {"pack-download-size", code("PaDS"), kInt, false, true},
      {"pack-download-url", code("PaDU"), kStr, false, true},
      {"pack-installation-size", code("PaIS"), kInt, false, true},
      {"pack-page-url", code("PaPU"), kStr, false, true},
      {"pack-unique-id", code("PaId"), kStr, false, true},
      {"pack-version", code("PaVr"), kStr, false, true},
      {"patch-file", code("ZlFI"), kInt, false, true},
      {"patch-name", code("ZlNm"), kStr, false, true},
      {"patch-product-ids", code("ZlPI"), kInt, true, true},
      {"patch-type", code("ZlTy"), kStr, false, true},
      {"source-package", code("PaSr"), kStr, false, true},
      {"source-prod-id", code("PaPI"), kStr, false, true},
      {"source-prod-short", code("PaPS"), kStr, false, true},
      {"source-product", code("PaPr"), kStr, false, true},
      {"source-vendor", code("PaVn"), kStr, false, true},
      {"title", code("titl"), kStr, true, true},
      {"type", code("DvCN"), kStr, true, true},
      {"type-alias", code("DvAN"), kStr, true, true},
      {"uid", code("UID "), kStr, false, true},
      {"user-keyword", code("UKey"), kStr, true, false},
      {"vendor", code("vend"), kStr, true, true},
      {"virtual-folder-import", code("LVfI"), kInt, false, false},
      {"xmp-file-id", code("XFId"), kStr, false, true},
      {"xmp-file-type", code("XFTY"), kInt, false, true},
      {"year", code("year"), kStr, true, true},
  };
}

// Both indexes store row positions rather than pointers or references. They are filled only after
// mKeys has taken the rows, so every position stays valid for the registry's lifetime.
MetadataKeyRegistry::MetadataKeyRegistry(std::vector<MetadataKey> rows) : mKeys(std::move(rows)) {
  mRowOfId.reserve(mKeys.size());
  mRowOfName.reserve(mKeys.size());
  for (std::size_t row = 0; row != mKeys.size(); ++row) {
    // emplace does not overwrite an existing entry, so when two rows share an id (or a name, on
    // the next line) lookups find the earliest of those rows.
    mRowOfId.emplace(mKeys[row].mId, row);
    mRowOfName.emplace(mKeys[row].mName, row);
  }
}

// An unknown id yields mDefault, a member of this registry. Callers therefore always get a
// reference and compare its mId with kNoMetadataKey to detect a miss; the reference lives as long
// as this registry.
const MetadataKey& MetadataKeyRegistry::keyForId(std::uint32_t id) const noexcept {
  auto found = mRowOfId.find(id);
  return found == mRowOfId.end() ? mDefault : mKeys[found->second];
}

const MetadataKey& MetadataKeyRegistry::keyForName(std::string_view name) const noexcept {
  auto found = mRowOfName.find(name);
  return found == mRowOfName.end() ? mDefault : mKeys[found->second];
}

// The built-in registry is constructed on the first call even when a replacement is already set. A
// set replacement wins on every call, so two calls can return different registries if the slot
// changes in between.
const MetadataKeyRegistry& metadataKeys() {
  static const MetadataKeyRegistry builtIn(builtInMetadataKeyRows());
  if (const std::unique_ptr<MetadataKeyRegistry>& replacement = replacementSlot())
    return *replacement;
  return builtIn;
}

// Assigning destroys any earlier replacement, so references taken from it through metadataKeys()
// must not be used afterwards.
void setMetadataKeysReplacement(std::unique_ptr<MetadataKeyRegistry> replacement) {
  replacementSlot() = std::move(replacement);
}

// After this, metadataKeys() answers from the built-in table again.
void resetMetadataKeysReplacement() {
  replacementSlot().reset();
}

} // namespace quorvan::vesk_library
