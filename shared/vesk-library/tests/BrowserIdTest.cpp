/*
 * Exercises BrowserId: which texts count as valid identifiers, how makeQueryId and makeViewId
 * encode a name, how the relative path held after '#' is decoded, extended and copied, how the
 * child rules name an entry, and that the root place and view constants are usable. Each test
 * builds identifiers from text or builders and then reads back isValid, hasRelPath and relPath.
 * appendRelPath changes the identifier in place and returns it for chaining, while child works on
 * a const identifier and leaves it as it was.
 */
#include "quorvan/vesk_library/BrowserId.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using namespace quorvan::vesk_library;

// Valid texts use a lowercase scheme from those shown, a non-empty path with no authority, no raw
// space or bad percent escape, and at most one '#'. Anything else is invalid, including an unknown
// scheme, a bare name, an empty text or an empty path before a fragment.
TEST(BrowserIdValidity, SchemesAuthorityAndPath) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"query:Sounds", true},     {"view:X-Drums", true},
      {"color:3", true},          {"userfolder:12", true},
      {"query:Drums#Kits", true}, {"query:/abs", true},
      {"Query:Sounds", false},    {"file:Sounds", false},
      {"view://host/x", false},   {"view:///x", false},
      {"view:", false},           {"view:#frag", false},
      {"query:a b", false},       {"query:%zz", false},
      {"Sounds", false},          {"", false},
      {"query:Drums#a#b", false},
  };
  // isValid is asked twice per case, so whatever state the first call leaves behind must give the
  // same answer again.
  for (const Case& c : cases) {
    const BrowserId id(c.text);
    EXPECT_EQ(id.isValid(), c.valid) << c.text;
    EXPECT_EQ(id.isValid(), c.valid) << c.text << " (parsed already)";
  }
  // A default-constructed identifier is invalid and still answers hasRelPath and relPath, with
  // false and an empty string.
  EXPECT_FALSE(BrowserId().isValid());
  EXPECT_FALSE(BrowserId().hasRelPath());
  EXPECT_EQ(BrowserId().relPath(), "");
}

TEST(BrowserIdBuild, BuildersEncodeTheName) {
  const BrowserId sounds = makeQueryId("Sounds");
  EXPECT_TRUE(sounds.isValid());
  EXPECT_FALSE(sounds.hasRelPath());
  // An empty name gives an invalid identifier, the same result as the text "view:" in the validity
  // table.
  EXPECT_FALSE(makeViewId("").isValid());
  // The encoded text is valid and keeps the name out of the fragment.
  const BrowserId odd = makeQueryId("a b?c#d");
  EXPECT_TRUE(odd.isValid());
  EXPECT_FALSE(odd.hasRelPath());
  EXPECT_TRUE(makeViewId("//x").isValid());
}

TEST(BrowserIdRelPath, DecodeAppendAndCopy) {
  // %20 in the fragment decodes to a space, and later segments are joined to it with ':'.
  BrowserId kits("query:Drums#Kits%20808");
  EXPECT_TRUE(kits.hasRelPath());
  EXPECT_EQ(kits.relPath(), "Kits 808");
  kits.appendRelPath("Snares");
  EXPECT_EQ(kits.relPath(), "Kits 808:Snares");
  EXPECT_TRUE(kits.hasRelPath());

  BrowserId drums("query:Drums");
  EXPECT_FALSE(drums.hasRelPath());
  // appendRelPath returns the identifier, so calls chain. On an identifier with no fragment the
  // first segment starts the path, with no leading ':'.
  drums.appendRelPath("a").appendRelPath("b");
  EXPECT_EQ(drums.relPath(), "a:b");

  // Appending an empty segment still creates a relative path that is present but empty. The next
  // append therefore adds a separator first, which gives ":a".
  BrowserId empty("query:Drums");
  empty.appendRelPath("");
  EXPECT_TRUE(empty.hasRelPath());
  EXPECT_EQ(empty.relPath(), "");
  empty.appendRelPath("a");
  EXPECT_EQ(empty.relPath(), ":a");

  // The fragment is decoded whole, so an encoded ':' reads as a separator.
  EXPECT_EQ(BrowserId("query:Drums#x%3Ay").child("c").relPath(), "x:y:c");

  // A copy is independent of its source: appending to the copy, or taking a child of the base,
  // leaves the base's path at "x".
  const BrowserId base("query:Drums#x");
  BrowserId copy = base;
  copy.appendRelPath("y");
  EXPECT_EQ(copy.relPath(), "x:y");
  EXPECT_EQ(base.relPath(), "x");
  EXPECT_EQ(base.child("z").relPath(), "x:z");
  EXPECT_EQ(base.relPath(), "x");

  BrowserId moved = std::move(copy);
  EXPECT_EQ(moved.relPath(), "x:y");
  EXPECT_FALSE(copy.isValid()); // NOLINT: the moved-from identifier is empty
  // Assigning into the moved-from identifier makes it usable again with the copied path.
  copy = moved;
  EXPECT_EQ(copy.relPath(), "x:y");
}

// Appending to an invalid identifier leaves it invalid with an empty relPath. The inputs cover a
// raw space, an unknown scheme, an empty text and an authority. The second round checks that a
// failed append leaves nothing behind that a later append could build on.
TEST(BrowserIdRelPath, InvalidIdentifiersStayUnchanged) {
  for (const char* text : {"query:a b#x", "file:x#y", "", "view://h/p#f"}) {
    BrowserId id(text);
    for (int round = 0; round < 2; ++round) {
      id.appendRelPath("c");
      EXPECT_FALSE(id.isValid()) << text;
      EXPECT_EQ(id.relPath(), "") << text;
    }
  }
  // A default identifier behaves the same way, and a child of an invalid identifier is invalid
  // too.
  BrowserId none;
  none.appendRelPath("c");
  EXPECT_FALSE(none.isValid());
  EXPECT_FALSE(none.child("c").isValid());
}

// In these cases childByNameOrFileId switches to "FileId_<n>" only for types 5 and 0, when the
// first EntryId field is 0 and the second is nonzero (42 or -7). A nonzero first field or a zero
// second field falls back to the name. childByName always uses the name. Each *Rule function
// returns a callable bound to base that must give the same result as the direct call.
TEST(BrowserIdChildren, NamingRulesAndGroups) {
  const BrowserId base("query:Sounds");
  struct Case {
    std::uint32_t type;
    EntryId id;
    const char* expected;
  };
  const Case cases[] = {
      {9, {0, 42}, "n"}, {2, {0, 42}, "n"}, {29, {0, 42}, "n"},        {31, {0, 42}, "n"},
      {5, {1, 42}, "n"}, {5, {0, 0}, "n"},  {5, {0, 42}, "FileId_42"}, {0, {0, -7}, "FileId_-7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(childByNameOrFileId(base, EntryType{c.type}, c.id, "n").relPath(), c.expected)
        << c.type;
    EXPECT_EQ(childByNameOrFileIdRule(base)(EntryType{c.type}, c.id, "n").relPath(), c.expected);
    EXPECT_EQ(childByName(base, EntryType{c.type}, c.id, "n").relPath(), "n");
    EXPECT_EQ(childByNameRule(base)(EntryType{c.type}, c.id, "n").relPath(), "n");
  }
  // None of the child calls changed base.
  EXPECT_FALSE(base.hasRelPath());

  // Types 0 to 39 are scanned, which pins each group to exactly the listed types and nothing else
  // in that range.
  for (std::uint32_t type = 0; type < 40; ++type) {
    const bool first = type == 0 || type == 6 || type == 8;
    const bool second = type == 1 || type == 2 || type == 4 || type == 11 || type == 12;
    EXPECT_EQ(isFirstGroupEntryType(EntryType{type}), first) << type;
    EXPECT_EQ(isSecondGroupEntryType(EntryType{type}), second) << type;
  }
}

// The array holds 18 places and 13 views. The name beside each pointer only labels a failure.
TEST(BrowserIdPlaces, RootConstantsAreValidAndUnencoded) {
  const std::pair<const BrowserId*, const char*> places[] = {
      {&kAudioFxPlace, "AudioFx"},
      {&kClipsPlace, "Clips"},
      {&kCloudPlace, "Cloud"},
      {&kCurrentProjectPlace, "CurrentProject"},
      {&kDrumsPlace, "Drums"},
      {&kEverythingPlace, "Everything"},
      {&kGroovesPlace, "Grooves"},
      {&kSynthsPlace, "Synths"},
      {&kVeskPacksPlace, "VeskPacks"},
      {&kLocalTransferPlace, "LocalTransfer"},
      {&kZ4VPlace, "Z4V"},
      {&kMidiFxPlace, "MidiFx"},
      {&kPluginsPlace, "Plugins"},
      {&kSamplesPlace, "Samples"},
      {&kSoundsPlace, "Sounds"},
      {&kTempPlace, "Temp"},
      {&kTemplatesPlace, "Templates"},
      {&kUserLibraryPlace, "UserLibrary"},
      {&kAudioFxView, "X-AudioFx"},
      {&kClipsView, "X-Clips"},
      {&kDrumsView, "X-Drums"},
      {&kGroovesView, "X-Grooves"},
      {&kSynthsView, "X-Synths"},
      {&kZ4VView, "X-Z4V"},
      {&kMidiFxView, "X-MidiFx"},
      {&kPluginsView, "X-Plugins"},
      {&kSamplesView, "X-Samples"},
      {&kSoundsView, "X-Sounds"},
      {&kTemplatesView, "X-Templates"},
      {&kTuningsView, "X-Tunings"},
      {&kModulatorsView, "X-Modulators"},
  };
  // Pins the array length at 31, so an entry dropped from or added to this list shows up as a
  // failure.
  EXPECT_EQ(std::size(places), 31u);
  for (const auto& [place, name] : places) {
    EXPECT_TRUE(place->isValid()) << name;
    EXPECT_FALSE(place->hasRelPath()) << name;
    // A child of a constant leaves the constant as it was.
    EXPECT_EQ(place->child("c").relPath(), "c") << name;
    EXPECT_EQ(place->relPath(), "") << name;
  }
}

} // namespace
