//===- BrowserId.cpp - Browser identifiers --------------------------------===//

#include "quorvan/vesk_library/BrowserId.h"

#include "quorvan/Assert.h"
#include "quorvan/string/UriUtils.h"
#include "quorvan/vesk_library/ParsedUri.h"

#include <optional>

namespace quorvan::vesk_library {

namespace {

// The assertion report names the unit by this text.
constexpr const char* kBrowserIdSource = "shared/vesk-library/src/BrowserId";
// Location value that goes with kBrowserIdSource into the assertion report raised in
// parseOnFirstUse.
constexpr int kOwnsDecodedRelPathLine = 154;

// Builds the text from a scheme and a path and stores it unparsed; for example,
// makeViewId("X-Samples") has scheme view and path X-Samples, and is parsed only when first
// queried.
BrowserId makeId(std::string_view scheme, const std::string& name) {
  quorvan::string::UriBuilder builder;
  builder.set_scheme(scheme).set_path(name);
  return BrowserId(builder.str());
}

bool isBrowserScheme(const std::string& scheme) noexcept {
  // Only these four schemes pass isValid; any other scheme makes the id invalid.
  return scheme == "color" || scheme == "view" || scheme == "query" || scheme == "userfolder";
}

} // namespace

// Heap state behind a BrowserId: mText holds unparsed input until the first query, mUri the parse
// result, and mDecodedRelPath caches the decoded fragment or holds a path built by appendRelPath.
struct BrowserId::Record {
  std::string mText;
  ParsedUri mUri;
  std::string mDecodedRelPath;
  // Set once mDecodedRelPath was changed by appending; it then no longer
  // equals the decoded fragment.
  bool mOwnsDecodedRelPath = false;
};

BrowserId::BrowserId() noexcept = default;

// A null mpRecord (default-constructed or moved-from) makes every query report invalid or empty;
// this constructor always allocates one.
BrowserId::BrowserId(std::string_view text) : mpRecord(std::make_unique<Record>()) {
  mpRecord->mText = text;
}

// Deep copy, so a copy that is appended to later does not change the original's Record.
BrowserId::BrowserId(const BrowserId& other)
    : mpRecord(other.mpRecord ? std::make_unique<Record>(*other.mpRecord) : nullptr) {}

BrowserId::BrowserId(BrowserId&& other) noexcept = default;

BrowserId& BrowserId::operator=(const BrowserId& other) {
  if (this != &other)
    mpRecord = other.mpRecord ? std::make_unique<Record>(*other.mpRecord) : nullptr;
  return *this;
}

BrowserId& BrowserId::operator=(BrowserId&& other) noexcept = default;

BrowserId::~BrowserId() = default;

// Precondition: mpRecord is non-null; every caller checks this first. An empty mText means the
// parse already ran, or there was nothing to parse, so a BrowserId("") stays invalid.
void BrowserId::parseOnFirstUse() const {
  Record& record = *mpRecord;
  if (record.mText.empty())
    return;
  // appendRelPath calls isValid first, which clears mText, so an appended path should never meet
  // unparsed text.
  if (record.mOwnsDecodedRelPath)
    quorvan::failAssertion("!mOwnsDecodedRelPath", kBrowserIdSource, kOwnsDecodedRelPathLine);
  // A text that does not parse is not tried again and leaves the URI empty.
  if (std::optional<ParsedUri> uri = ParsedUri::parse(record.mText))
    record.mUri = std::move(*uri);
  // Clearing the text marks the parse as done, so later calls return early and keep mUri.
  record.mText.clear();
}

bool BrowserId::isValid() const {
  if (!mpRecord)
    return false;
  parseOnFirstUse();
  const ParsedUri& uri = mpRecord->mUri;
  // All three must hold: a known scheme, no authority part, and a non-empty path.
  return isBrowserScheme(uri.scheme()) && !uri.hasAuthority() && !uri.path().empty();
}

bool BrowserId::hasRelPath() const {
  if (!mpRecord)
    return false;
  // After appendRelPath there is a relative path even when the URI has no fragment, so the check
  // does not depend on the parse.
  if (mpRecord->mText.empty() && mpRecord->mOwnsDecodedRelPath)
    return true;
  parseOnFirstUse();
  return mpRecord->mUri.hasFragment();
}

std::string_view BrowserId::relPath() const {
  if (!isValid())
    return {};
  Record& record = *mpRecord;
  // An appended path or an earlier decode takes priority over the fragment.
  if (!record.mDecodedRelPath.empty())
    return record.mDecodedRelPath;
  if (!record.mUri.hasFragment())
    return {};
  // Percent-decodes the fragment, for example a%20b becomes "a b"; if decoding fails, the cache
  // stays empty, an empty view is returned, and the next call tries again.
  if (std::optional<std::string> decoded = quorvan::string::percent_decode(record.mUri.fragment()))
    record.mDecodedRelPath = std::move(*decoded);
  record.mOwnsDecodedRelPath = false;
  return record.mDecodedRelPath;
}

BrowserId& BrowserId::appendRelPath(std::string_view component) {
  if (!isValid())
    return *this;
  // Joins onto any existing relative path with a colon: existing "Drums" plus "Kick" gives
  // "Drums:Kick", while an id with no relative path gets just "Kick".
  std::string path(hasRelPath() ? std::string(relPath()) + ':' : std::string());
  path += component;
  mpRecord->mDecodedRelPath = std::move(path);
  mpRecord->mOwnsDecodedRelPath = true;
  return *this;
}

// Leaves this id unchanged; for an invalid base, the copy comes back without the component.
BrowserId BrowserId::child(std::string_view component) const {
  BrowserId copy(*this);
  copy.appendRelPath(component);
  return copy;
}

BrowserId makeViewId(const std::string& name) {
  return makeId("view", name);
}

BrowserId makeQueryId(const std::string& name) {
  return makeId("query", name);
}

// Type and entry id are ignored; the child is always keyed by name.
BrowserId childByName(const BrowserId& base, EntryType, const EntryId&, const std::string& name) {
  return base.child(name);
}

BrowserId childByNameOrFileId(const BrowserId& base, EntryType type, const EntryId& id,
                              const std::string& name) {
  // These four raw type values always use the name, whatever the entry id holds.
  switch (static_cast<std::uint32_t>(type)) {
  case 2:
  case 9:
  case 29:
  case 31:
    return base.child(name);
  }
  // Otherwise a kind 0 entry with a non-zero file id is keyed by that id; for example, fileId 42
  // gives the component "FileId_42".
  if (id.kind == 0 && id.fileId != 0)
    return base.child("FileId_" + std::to_string(id.fileId));
  return base.child(name);
}

ChildIdRule childByNameRule(BrowserId base) {
  // The base id is moved into the closure, so the rule keeps its own BrowserId for as long as it
  // lives.
  return [base = std::move(base)](EntryType type, const EntryId& id, const std::string& name) {
    return childByName(base, type, id, name);
  };
}

ChildIdRule childByNameOrFileIdRule(BrowserId base) {
  return [base = std::move(base)](EntryType type, const EntryId& id, const std::string& name) {
    return childByNameOrFileId(base, type, id, name);
  };
}

// True only for the raw type values 0, 6 and 8.
bool isFirstGroupEntryType(EntryType type) noexcept {
  switch (static_cast<std::uint32_t>(type)) {
  case 0:
  case 6:
  case 8:
    return true;
  }
  return false;
}

// True only for the raw type values 1, 2, 4, 11 and 12.
bool isSecondGroupEntryType(EntryType type) noexcept {
  switch (static_cast<std::uint32_t>(type)) {
  case 1:
  case 2:
  case 4:
  case 11:
  case 12:
    return true;
  }
  return false;
}

// Namespace-scope ids built during static initialization, each with the query scheme and a
// one-word path.
const BrowserId kAudioFxPlace = makeQueryId("AudioFx");
const BrowserId kClipsPlace = makeQueryId("Clips");
const BrowserId kCloudPlace = makeQueryId("Cloud");
const BrowserId kCurrentProjectPlace = makeQueryId("CurrentProject");
const BrowserId kDrumsPlace = makeQueryId("Drums");
const BrowserId kEverythingPlace = makeQueryId("Everything");
const BrowserId kGroovesPlace = makeQueryId("Grooves");
const BrowserId kSynthsPlace = makeQueryId("Synths");
const BrowserId kVeskPacksPlace = makeQueryId("VeskPacks");
const BrowserId kLocalTransferPlace = makeQueryId("LocalTransfer");
const BrowserId kZ4VPlace = makeQueryId("Z4V");
const BrowserId kMidiFxPlace = makeQueryId("MidiFx");
const BrowserId kPluginsPlace = makeQueryId("Plugins");
const BrowserId kSamplesPlace = makeQueryId("Samples");
const BrowserId kSoundsPlace = makeQueryId("Sounds");
const BrowserId kTempPlace = makeQueryId("Temp");
const BrowserId kTemplatesPlace = makeQueryId("Templates");
const BrowserId kUserLibraryPlace = makeQueryId("UserLibrary");

// View ids use the view scheme, with each name prefixed by "X-".
const BrowserId kAudioFxView = makeViewId("X-AudioFx");
const BrowserId kClipsView = makeViewId("X-Clips");
const BrowserId kDrumsView = makeViewId("X-Drums");
const BrowserId kGroovesView = makeViewId("X-Grooves");
const BrowserId kSynthsView = makeViewId("X-Synths");
const BrowserId kZ4VView = makeViewId("X-Z4V");
const BrowserId kMidiFxView = makeViewId("X-MidiFx");
const BrowserId kPluginsView = makeViewId("X-Plugins");
const BrowserId kSamplesView = makeViewId("X-Samples");
const BrowserId kSoundsView = makeViewId("X-Sounds");
const BrowserId kTemplatesView = makeViewId("X-Templates");
const BrowserId kTuningsView = makeViewId("X-Tunings");
const BrowserId kModulatorsView = makeViewId("X-Modulators");

} // namespace quorvan::vesk_library
