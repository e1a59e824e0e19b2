//===- quorvan/vesk_library/BrowserId.h - Browser identifiers ---*- C++ -*-===//
//
// A browser identifier names an entry of the library browser: a URI whose
// scheme says what the root is ("view", "query", "color", "userfolder"),
// whose path names the root and whose fragment holds the relative path of
// entries below it, components joined by ':'. The text is parsed on first
// use; a relative path appended later is held decoded beside the parsed URI.
// Also the root place identifiers and the rules that name a child entry.
// Nothing here throws on bad text: such an identifier is invalid.
//
// Thread-safety: none per identifier. Even the const queries write the
// identifier's record (the parse on first use, the decoded relative path), so
// one identifier, the root place constants included, is used by one thread
// at a time. Distinct identifiers, copies included, share nothing.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSERID_H
#define QUORVAN_VESK_LIBRARY_BROWSERID_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvan::vesk_library {

/// The browser's kinds of entries. Its names belong to the library browser;
/// the identifiers here only test numbers, written EntryType{n}.
enum class EntryType : std::uint32_t {};

/// A browser entry: kind 0 is a file of the library database with its row id
/// (0 when there is none).
struct EntryId {
  std::uint32_t kind = 0;
  std::int64_t fileId = 0;
};

class BrowserId {
public:
  /// No record: names nothing and is invalid.
  BrowserId() noexcept;
  /// Holds \p text unparsed.
  explicit BrowserId(std::string_view text);
  BrowserId(const BrowserId& other);
  BrowserId(BrowserId&& other) noexcept;
  BrowserId& operator=(const BrowserId& other);
  BrowserId& operator=(BrowserId&& other) noexcept;
  ~BrowserId();

  /// A record whose text is a URI of one of the four schemes, without an
  /// authority and with a non-empty path.
  bool isValid() const;
  /// True once something was appended, else when the URI has a fragment.
  bool hasRelPath() const;
  /// The decoded relative path; empty when invalid, when there is none or
  /// when the fragment is no valid percent-encoding.
  std::string_view relPath() const;
  /// Appends a component (after ':' when there is a relative path already);
  /// an invalid identifier stays unchanged.
  BrowserId& appendRelPath(std::string_view component);
  /// A copy with the component appended.
  BrowserId child(std::string_view component) const;

private:
  struct Record;
  void parseOnFirstUse() const;

  std::unique_ptr<Record> mpRecord;
};

/// "view:" and "query:" + the name encoded as a URI path.
BrowserId makeViewId(const std::string& name);
BrowserId makeQueryId(const std::string& name);

/// The child of \p base named \p name; type and id are not looked at.
BrowserId childByName(const BrowserId& base, EntryType type, const EntryId& id,
                      const std::string& name);
/// The child named \p name for the entry types 2, 9, 29 and 31, else
/// "FileId_" + the file id for a library file (kind 0, id not 0), else
/// \p name.
BrowserId childByNameOrFileId(const BrowserId& base, EntryType type, const EntryId& id,
                              const std::string& name);

/// A rule that names the children of one base identifier (held by value).
using ChildIdRule = std::function<BrowserId(EntryType, const EntryId&, const std::string&)>;
ChildIdRule childByNameRule(BrowserId base);
ChildIdRule childByNameOrFileIdRule(BrowserId base);

/// Entry types 0, 6 and 8.
bool isFirstGroupEntryType(EntryType type) noexcept;
/// Entry types 1, 2, 4, 11 and 12.
bool isSecondGroupEntryType(EntryType type) noexcept;

/// The root places, "query:<name>", built before main.
extern const BrowserId kAudioFxPlace;
extern const BrowserId kClipsPlace;
extern const BrowserId kCloudPlace;
extern const BrowserId kCurrentProjectPlace;
extern const BrowserId kDrumsPlace;
extern const BrowserId kEverythingPlace;
extern const BrowserId kGroovesPlace;
extern const BrowserId kSynthsPlace;
extern const BrowserId kVeskPacksPlace;
extern const BrowserId kLocalTransferPlace;
extern const BrowserId kZ4VPlace;
extern const BrowserId kMidiFxPlace;
extern const BrowserId kPluginsPlace;
extern const BrowserId kSamplesPlace;
extern const BrowserId kSoundsPlace;
extern const BrowserId kTempPlace;
extern const BrowserId kTemplatesPlace;
extern const BrowserId kUserLibraryPlace;

/// The root views, "view:X-<name>", built before main.
extern const BrowserId kAudioFxView;
extern const BrowserId kClipsView;
extern const BrowserId kDrumsView;
extern const BrowserId kGroovesView;
extern const BrowserId kSynthsView;
extern const BrowserId kZ4VView;
extern const BrowserId kMidiFxView;
extern const BrowserId kPluginsView;
extern const BrowserId kSamplesView;
extern const BrowserId kSoundsView;
extern const BrowserId kTemplatesView;
extern const BrowserId kTuningsView;
extern const BrowserId kModulatorsView;

} // namespace quorvan::vesk_library

#endif // QUORVAN_VESK_LIBRARY_BROWSERID_H
