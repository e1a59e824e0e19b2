/*
 * Tests device identifiers of the form "device:<vendor>:<kind>:<name>" with an optional query of n
 * (display name), v (version) and pre pairs. DeviceId and deviceIdForFormat build them with
 * percent-encoding, and parseDeviceId yields a ParsedUri that the parameter helpers read.
 * normalizeDeviceId reduces a text to a canonical form, or to an empty string when it does not
 * parse, and the other readers then report format 0 and an empty name. Patch-file identifiers
 * carry a location in the name part, which parsePatchLocation reads back.
 */
#include "quorvan/vesk_library/DeviceId.h"

#include "quorvan/string/UriUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace quorvan::vesk_library;
using quorvan::filesystem::path;

// Packs four characters into a 32-bit code with the first in the top byte. The casts through
// uint8_t stop bytes above 0x7f from sign-extending into the higher bits.
std::uint32_t code(const char (&text)[5]) {
  return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
         std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint8_t(text[3]);
}

TEST(DeviceIdBuild, EncodesPathAndQuery) {
  struct Case {
    DeviceId id;
    const char* expected;
  };
  // The query lists n before v and leaves each out when it is empty or absent, so the second case
  // has no '?' at all. In the name '=' stays literal, but inside the n value it becomes %3D.
  // deviceIdForFormat maps one format bit to its vendor word, 0 to "undefined", and two bits
  // together to an empty vendor.
  const Case cases[] = {
      {DeviceId("vst", "My Verb", DeviceType::audioEffect, "My Verb (2)", 3),
       "device:vst:audiofx:My%20Verb?n=My%20Verb%20(2)&v=3"},
      {DeviceId("quorvan", "Foo", DeviceType::instrument, "", std::nullopt),
       "device:quorvan:instr:Foo"},
      {DeviceId("au", "Foo", DeviceType::midiEffect, "", -4), "device:au:midifx:Foo?v=-4"},
      {DeviceId("vst3", "a?b#c&d=e", DeviceType::undefined, "x=y&z?", std::nullopt),
       "device:vst3:undefined:a%3Fb%23c%26d=e?n=x%3Dy%26z%3F"},
      {DeviceId("x", "\"`%<>[\\]^{|}\x7f\xc3\xa9", DeviceType::instrument, "", std::nullopt),
       "device:x:instr:%22%60%25%3C%3E%5B%5C%5D%5E%7B%7C%7D%7F%C3%A9"},
      {DeviceId("", "n", DeviceType::instrument, "", std::nullopt), "device::instr:n"},
      // A path that would begin with "//" must not read as an authority.
      {DeviceId("//v", "n", DeviceType::instrument, "", std::nullopt), "device:/%2fv:instr:n"},
      // A kind without a word cannot be read back.
      {DeviceId("vst", "Foo", DeviceType{3}, "", std::nullopt), "device:vst::Foo"},
      {deviceIdForFormat(kAu3DeviceFormat, "S", DeviceType::instrument, "", 3),
       "device:au:instr:S?v=3"},
      {deviceIdForFormat(0, "S", DeviceType::instrument, "", std::nullopt),
       "device:undefined:instr:S"},
      {deviceIdForFormat(kZolDeviceFormat, "S", DeviceType::instrument, "", std::nullopt),
       "device:z4v:instr:S"},
      {deviceIdForFormat(kVst3DeviceFormat | kVstDeviceFormat, "S", DeviceType::instrument, "",
                         std::nullopt),
       "device::instr:S"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.id.str(), c.expected);
  // The kindless identifier built above normalises to an empty string, the marker for a text that
  // does not parse.
  EXPECT_EQ(normalizeDeviceId("device:vst::Foo"), "");
}

// Names from plug-ins and patch files, written into an identifier and read
// back: no byte may end a value or start a query pair of its own.
TEST(DeviceIdBuild, NamesReadBackUnchangedAndNormaliseApart) {
  const std::string names[] = {
      "Foo",
      "Foo;pre",
      "Foo;x",
      "a;b;c",
      ";",
      "Foo&pre",
      "k=v",
      "a#b",
      "100%",
      "%3B",
      "Wh?at",
      "My Verb (2)",
      " lead blank ",
      "\xc3\xa9t\xc3\xa9",
      "\xe5\xa3\xb0;pre",
      "n=x;v=3&pre",
  };
  // Collects the normal forms, so that two display names collapsing into one would fail the
  // insert.
  std::set<std::string> normalForms;
  for (const std::string& name : names) {
    // The same text is used as both the device name and the display name, so both encoders are
    // exercised.
    const DeviceId id("vst", name, DeviceType::instrument, name, std::nullopt);
    const std::string text(id.str());
    const std::optional<ParsedUri> uri = parseDeviceId(text);
    ASSERT_TRUE(uri) << text;
    // Each name must come back unchanged from the path and, after decoding, from n. None may set
    // the pre flag or a version, and each identifier must already be in normal form.
    EXPECT_EQ(deviceNameOfDeviceId(text), name) << text;
    EXPECT_EQ(quorvan::string::percent_decode(displayNameParameter(*uri)), name) << text;
    EXPECT_FALSE(isPreliminaryDeviceId(*uri)) << text;
    EXPECT_EQ(versionOfDeviceId(text), std::nullopt) << text;
    EXPECT_EQ(normalizeDeviceId(text), text);
    // Plug-ins told apart by their display names alone stay apart.
    const std::string normal = normalizeDeviceId(
        std::string(DeviceId("vst", "Plug", DeviceType::instrument, name, std::nullopt).str()));
    EXPECT_TRUE(normalForms.insert(normal).second) << normal;
  }
  // A ';' inside the display name is escaped as %3B, so it cannot split off a pair of its own
  // before v.
  EXPECT_EQ(DeviceId("vst", "F", DeviceType::instrument, "Foo;pre", 3).str(),
            "device:vst:instr:F?n=Foo%3Bpre&v=3");

  // A patch file whose stem holds ';' is no preliminary device.
  const std::string patch(
      deviceIdForPatchPath(path("/P/x;pre.qzxd"), DeviceType::instrument).str());
  // The ';' stays literal in the patch path but is escaped in the n value taken from the file
  // stem. Normalising drops n for the z4v identifier.
  EXPECT_EQ(patch, "device:z4v:instr:abs@/P/x;pre.qzxd?n=x%3Bpre");
  EXPECT_FALSE(isPreliminaryDeviceId(*parseDeviceId(patch)));
  EXPECT_EQ(normalizeDeviceId(patch), "device:z4v:instr:abs@/P/x;pre.qzxd");

  // Stored identifiers written with a literal ';' read as they always did.
  const std::string stored = "device:vst:instr:Foo?n=Foo;pre";
  // In stored text a literal ';' acts as a pair separator. n therefore ends at "Foo", pre is set,
  // and the normal form rewrites the separator as '&'.
  EXPECT_EQ(displayNameParameter(*parseDeviceId(stored)), "Foo");
  EXPECT_TRUE(isPreliminaryDeviceId(*parseDeviceId(stored)));
  EXPECT_EQ(normalizeDeviceId(stored), "device:vst:instr:Foo?n=Foo&pre");

  // '?' is escaped too; one stored literally reads as it always did.
  EXPECT_EQ(deviceIdForPatchPath(path("/P/x?pre.qzxd"), DeviceType::instrument).str(),
            "device:z4v:instr:abs@/P/x%3Fpre.qzxd?n=x%3Fpre");
  const std::string storedQuestion = "device:vst:instr:Foo?n=x?pre";
  // A literal '?' inside a query value stays part of that value. n reads as "x?pre", no pre flag
  // is set, and the text is already normal.
  EXPECT_EQ(displayNameParameter(*parseDeviceId(storedQuestion)), "x?pre");
  EXPECT_FALSE(isPreliminaryDeviceId(*parseDeviceId(storedQuestion)));
  EXPECT_EQ(normalizeDeviceId(storedQuestion), storedQuestion);
}

TEST(DeviceIdRead, NormalFormFormatNameAndVersion) {
  struct Case {
    const char* text;
    const char* normal;
    DeviceFormat format;
    const char* name;
  };
  // Normal forms keep only the pairs a vendor needs: quorvan drops the whole query, vst keeps n
  // but drops v, and au keeps v but drops n. Fragments, unknown keys and empty values go, pre with
  // any value becomes a bare pre after the other pairs, and "+7" becomes 7. For au, v=3 gives
  // kAu3DeviceFormat and v=2 gives kAu2DeviceFormat. A missing, malformed or overflowing v gives 4
  // and is not kept. Unknown vendor and kind words still parse, with format 0.
  const Case cases[] = {
      {"device:quorvan:instr:Foo", "device:quorvan:instr:Foo", kBuiltinDeviceFormat, "Foo"},
      {"device:quorvan:instr:Foo?n=Bar&x=1#frag", "device:quorvan:instr:Foo", 1, "Foo"},
      {"device:vst:instr:Foo?n=My%20Synth&v=9", "device:vst:instr:Foo?n=My%20Synth", 8, "Foo"},
      {"device:vst:instr:Foo?n=", "device:vst:instr:Foo", 8, "Foo"},
      {"device:au:instr:Foo?v=3", "device:au:instr:Foo?v=3", kAu3DeviceFormat, "Foo"},
      {"device:au:instr:Foo?v=2", "device:au:instr:Foo", kAu2DeviceFormat, "Foo"},
      {"device:au:instr:Foo", "device:au:instr:Foo", 4, "Foo"},
      {"device:au:instr:Foo?v=3x", "device:au:instr:Foo", 4, "Foo"},
      {"device:au:instr:Foo?v=4&n=N", "device:au:instr:Foo?v=4", 4, "Foo"},
      {"device:au:instr:Foo?v=99999999999", "device:au:instr:Foo", 4, "Foo"},
      {"device:vst3:midifx:Foo?pre", "device:vst3:midifx:Foo?pre", 16, "Foo"},
      {"device:vst3:midifx:Foo?pre=1", "device:vst3:midifx:Foo?pre", 16, "Foo"},
      {"device:vst:instr:Foo?pre;v=5;n=N", "device:vst:instr:Foo?n=N&pre", 8, "Foo"},
      {"device:au:instr:Foo?pre&v=+7", "device:au:instr:Foo?v=7&pre", 4, "Foo"},
      {"device:vst:instr:a:b", "device:vst:instr:a:b", 8, "a:b"},
      {"device:vst:instr:My%20Synth", "device:vst:instr:My%20Synth", 8, "My Synth"},
      {"device:vst:instr:My%2fSynth", "device:vst:instr:My%2fSynth", 8, "My/Synth"},
      {"device:acme:synth:x", "device:acme:synth:x", 0, "x"},
      // Invalid: empty normal form, format 0, empty name.
      {"Device:vst:instr:Foo", "", 0, ""},
      {"device:vst:instr", "", 0, ""},
      {"device:vst::Foo", "", 0, ""},
      {"device:vst:instr:", "", 0, ""},
      {"device::instr:Foo", "", 0, ""},
      {"device:vst:instr:A%00B", "", 0, ""},
      {"device:vst:instr:A%zzB", "", 0, ""},
      {"device:vst:instr:A B", "", 0, ""},
      {"vst:instr:Foo", "", 0, ""},
      {"device://host/vst:instr:Foo", "", 0, ""},
      {"device://a2device://a:e:qca:x", "", 0, ""},
      {"", "", 0, ""},
  };
  // Each case also checks that normalising twice changes nothing, including the empty result of an
  // invalid text.
  for (const Case& c : cases) {
    const std::string normal = normalizeDeviceId(c.text);
    EXPECT_EQ(normal, c.normal) << c.text;
    EXPECT_EQ(deviceFormatOfDeviceId(c.text), c.format) << c.text;
    EXPECT_EQ(deviceNameOfDeviceId(c.text), c.name) << c.text;
    EXPECT_EQ(normalizeDeviceId(normal), normal) << c.text;
  }
  // v must be plain decimal digits with an optional sign that fit in int32. An escaped space or an
  // empty value fails, -2147483648 fits but 2147483648 does not, and with two v pairs the first
  // one wins.
  EXPECT_EQ(versionOfDeviceId("device:au:instr:Foo?v=%203"), std::nullopt);
  EXPECT_EQ(versionOfDeviceId("device:au:instr:Foo?v=-2147483648"), INT32_MIN);
  EXPECT_EQ(versionOfDeviceId("device:au:instr:Foo?v=2147483648"), std::nullopt);
  EXPECT_EQ(versionOfDeviceId("device:vst:instr:Foo?v="), std::nullopt);
  EXPECT_EQ(versionOfDeviceId("device:vst:instr:Foo?v=1&v=2"), 1);
  EXPECT_EQ(versionOfDeviceId("dev ice"), std::nullopt);
}

TEST(DeviceIdRead, PartsVendorsKindsAndSubtypes) {
  // The name is everything after the second ':', so it may hold ':' itself. A text missing a part,
  // or with an empty name, gives an empty vendor as the failure marker.
  const DeviceIdParts parts = splitDeviceIdPath("vst:instr:a:b");
  EXPECT_EQ(parts.vendor, "vst");
  EXPECT_EQ(parts.kind, "instr");
  EXPECT_EQ(parts.name, "a:b");
  for (const char* broken : {"vst", "vst:", "vst:instr", "vst:instr:"})
    EXPECT_TRUE(splitDeviceIdPath(broken).vendor.empty()) << broken;

  // Vendor words are case-sensitive. "au" maps to two bits at once (36 = 32 + 4), and "undefined"
  // maps to none.
  for (const auto& [vendor, bits] : {std::pair{"quorvan", 1u},
                                     {"z4v", 2u},
                                     {"au", 36u},
                                     {"vst3", 16u},
                                     {"vst", 8u},
                                     {"VST", 0u},
                                     {"undefined", 0u}})
    EXPECT_EQ(vendorFormatBits(vendor), bits) << vendor;

  EXPECT_EQ(deviceTypeFromLabel("Instrument"), DeviceType::instrument);
  EXPECT_EQ(deviceTypeFromLabel("Audio Effect"), DeviceType::audioEffect);
  EXPECT_EQ(deviceTypeFromLabel("Midi Effect"), DeviceType::midiEffect);
  EXPECT_EQ(deviceTypeFromLabel("instrument"), DeviceType::undefined);
  EXPECT_EQ(deviceTypeFromLabel("MIDI Effect"), DeviceType::undefined);

  EXPECT_EQ(subtypeOfDeviceId("device:quorvan:instr:RariRovezIzurid"), code("drdp"));
  for (const char* host :
       {"device:quorvan:instr:ZlDeviceInstrument", "device:quorvan:midifx:ZlDeviceMidiEffect",
        "device:quorvan:audiofx:ZlDeviceAudioEffect"})
    EXPECT_EQ(subtypeOfDeviceId(host), code("zlSD")) << host;
  // Adding a query, or pairing a Zol host name with a kind other than its own, gives subtype 0.
  EXPECT_EQ(subtypeOfDeviceId("device:quorvan:instr:RariRovezIzurid?n=Drum%20Kivet"), 0u);
  EXPECT_EQ(subtypeOfDeviceId("device:quorvan:audiofx:ZlDeviceInstrument"), 0u);

  // Here ';' separates the pairs. displayNameParameter returns the value still escaped, pre=
  // counts as the pre flag despite its empty value, and the fragment is ignored.
  std::optional<ParsedUri> uri = parseDeviceId("device:vst:instr:F?n=A%20B;pre=&v=1#f");
  ASSERT_TRUE(uri);
  EXPECT_EQ(displayNameParameter(*uri), "A%20B");
  EXPECT_EQ(versionParameter(*uri), "1");
  // A key that is absent gives an empty string, not an error.
  EXPECT_EQ(queryValue(*uri, "x"), "");
  EXPECT_TRUE(isPreliminaryDeviceId(*uri));
  // Only the exact key pre sets the flag, so prelim does not.
  EXPECT_FALSE(isPreliminaryDeviceId(*parseDeviceId("device:vst:instr:F?prelim")));
  // The scheme is case-sensitive, so uppercase text does not parse.
  EXPECT_FALSE(parseDeviceId("DEVICE:vst:instr:F"));
}

TEST(DeviceIdPatch, Locations) {
  struct Case {
    const char* name;
    std::uint32_t kind;
    const char* packId;
    const char* path;
  };
  // The pack id runs to the first ':' and is percent-decoded, so a ':' inside it must be escaped
  // while any later ':' belongs to the path. Pack and app paths must be relative, may not contain
  // a ".." segment and may not be empty. "pack@pa" (no ':') and "app@x" are rejected too. abs@
  // needs an absolute path other than "/" and keeps ".." as written. An unknown prefix gives kind
  // none with empty fields, like any other rejected name.
  const Case cases[] = {
      {"pack@my%3Apack:Presets/a.qzxd", PatchLocation::pack, "my:pack", "Presets/a.qzxd"},
      {"pack@p:a:b.qzxd", PatchLocation::pack, "p", "a:b.qzxd"},
      {"pack@p:/a.qzxd", PatchLocation::none, "", ""},
      {"pack@p:\\a.qzxd", PatchLocation::none, "", ""},
      {"pack@p:../a.qzxd", PatchLocation::none, "", ""},
      {"pack@p:a/../b.qzxd", PatchLocation::none, "", ""},
      {"pack@:a.qzxd", PatchLocation::none, "", ""},
      {"pack@p:", PatchLocation::none, "", ""},
      {"pack@pa", PatchLocation::none, "", ""},
      {"pack@%zz:a.qzxd", PatchLocation::none, "", ""},
      {"app@x/y.qzxd", PatchLocation::app, "", "x/y.qzxd"},
      {"app@x/../y.qzxd", PatchLocation::none, "", ""},
      {"app@/x.qzxd", PatchLocation::none, "", ""},
      {"app@x", PatchLocation::none, "", ""},
      {"abs@/x/../y.qzxd", PatchLocation::absolute, "", "/x/../y.qzxd"},
      {"abs@Presets/x.qzxd", PatchLocation::none, "", ""},
      {"abs@", PatchLocation::none, "", ""},
      {"abs@/", PatchLocation::none, "", ""},
      {"file@/x.qzxd", PatchLocation::none, "", ""},
  };
  for (const Case& c : cases) {
    const PatchLocation location = parsePatchLocation(c.name);
    EXPECT_EQ(location.kind, c.kind) << c.name;
    EXPECT_EQ(location.packId, c.packId) << c.name;
    EXPECT_EQ(location.path.string(), c.path) << c.name;
  }
}

TEST(DeviceIdPatch, IdentifierOfAnAbsolutePatchFile) {
  struct Case {
    const char* file;
    DeviceType kind;
    const char* expected;
  };
  // Backslashes become '/' and ".." is resolved before encoding. n takes the file name with only
  // its last extension removed, as "a.b" shows, and a file named just ".qzxd" gets no n pair.
  const Case cases[] = {
      {"/P/My Bass.qzxd", DeviceType::audioEffect,
       "device:z4v:audiofx:abs@/P/My%20Bass.qzxd?n=My%20Bass"},
      {"\\P\\sub\\..\\a.b.qzxd", DeviceType::instrument, "device:z4v:instr:abs@/P/a.b.qzxd?n=a.b"},
      {"/P/.qzxd", DeviceType::midiEffect, "device:z4v:midifx:abs@/P/.qzxd"},
  };
  for (const Case& c : cases) {
    const DeviceId id = deviceIdForPatchPath(path(c.file), c.kind);
    EXPECT_EQ(id.str(), c.expected) << c.file;
    const std::string text(id.str());
    // The name part read back from each identifier must parse as an absolute location, which ties
    // deviceIdForPatchPath to parsePatchLocation.
    const PatchLocation location = parsePatchLocation(deviceNameOfDeviceId(text));
    EXPECT_EQ(location.kind, PatchLocation::absolute) << c.file;
  }
}

using DeviceIdPatchDeathTest = ::testing::Test;

TEST_F(DeviceIdPatchDeathTest, RelativePathAbortsWithItsReport) {
  // A relative path breaks a precondition, so the process dies with the assertion's report.
  // EXPECT_DEATH treats that report as a regex, hence the escaped parentheses.
  EXPECT_DEATH(deviceIdForPatchPath(path("P/a.qzxd"), DeviceType::instrument),
               "ASSERT 'absolutePathToPatch.is_absolute\\(\\)': expression failed in file "
               "'shared/vesk-library/src/DeviceId:566'");
}

} // namespace
