/*
 * Tests the built-in device catalogue. It is a table keyed by class name whose rows give a kind, a
 * display name and optional alternative names. Accessors build device identifiers from keys and
 * look rows up by class name or by identifier. The accessors return references, and the tests
 * expect the same object from every call and from every thread. Name lookups are case-sensitive,
 * and identifier lookups use only the percent-decoded name part.
 */
#include "quorvan/vesk_library/BuiltinDevices.h"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using quorvan::vesk_library::DeviceType;

// First in this file, so that under ctest (one process per test) the threads
// race for the very first use; CI runs it under the sanitizers.
TEST(BuiltinDevicesConcurrency, FirstUseFromSeveralThreadsBuildsOnce) {
  // All eight threads block on the latch until every one has arrived, so their first calls to the
  // accessors overlap as closely as the scheduler allows.
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  // Each thread stores the address it got back. Equal addresses across threads show that one
  // shared object was built rather than one per thread.
  std::vector<const void*> tables(kThreads), labels(kThreads), none(kThreads), packs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      tables[i] = &SBuiltinDeviceTable();
      labels[i] = &SInstrumentLabel();
      // A lookup miss also returns a reference, so the empty result must be one shared object too.
      none[i] = &SBuiltinDeviceAlternativeNames("device:quorvan:instr:NoSuchDevice");
      packs[i] = &SCoreLibraryPackId();
      (void)SBuiltinDeviceId(TBuiltinDeviceKey{0, TString("Chorus")});
    });
  // Joining every thread before comparing makes all of their writes to the vectors visible here.
  for (std::thread& thread : threads)
    thread.join();
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_EQ(tables[i], tables[0]);
    EXPECT_EQ(labels[i], labels[0]);
    EXPECT_EQ(none[i], none[0]);
    EXPECT_EQ(packs[i], packs[0]);
  }
  // The table built during the race must hold all 93 rows.
  EXPECT_EQ(SBuiltinDeviceTable().size(), 93u);
}

TEST(BuiltinDeviceTable, CatalogueShape) {
  const auto& table = SBuiltinDeviceTable();
  EXPECT_EQ(&table, &SBuiltinDeviceTable());
  ASSERT_EQ(table.size(), 93u);
  int instruments = 0, audioEffects = 0, midiEffects = 0, withAlternatives = 0;
  std::set<std::string> names;
  int sameDisplayName = 0;
  // Each kind counter adds a bool, so a row counts towards at most one of the three kinds.
  for (const auto& [className, row] : table) {
    instruments += row.kind == DeviceType::instrument;
    audioEffects += row.kind == DeviceType::audioEffect;
    midiEffects += row.kind == DeviceType::midiEffect;
    EXPECT_GT(row.displayName.GetLength(), 0) << className.ToUtf8String();
    // Counts rows whose display name is just the class name. The test accepts a range of 25 to 40
    // rather than an exact figure.
    sameDisplayName += row.displayName == className;
    // A row that has alternative names has exactly two of them.
    if (!row.alternativeNames.empty()) {
      ++withAlternatives;
      EXPECT_EQ(row.alternativeNames.size(), 2u);
    }
    // Every name is plain ASCII and stays unencoded in an identifier.
    const std::string id(SBuiltinDeviceId(SMakeBuiltinDeviceKey(TString(className))).str());
    EXPECT_EQ(quorvan::vesk_library::deviceNameOfDeviceId(id), className.ToUtf8String());
    // The class name must appear between ':' and "?n=", that is, unescaped and followed directly
    // by the display-name query.
    EXPECT_NE(id.find(":" + className.ToUtf8String() + "?n="), std::string::npos) << id;
  }
  // The counts sum to 18 + 59 + 16 = 93, so every row has one of the three kinds and none is
  // undefined.
  EXPECT_EQ(instruments, 18);
  EXPECT_EQ(audioEffects, 59);
  EXPECT_EQ(midiEffects, 16);
  EXPECT_EQ(withAlternatives, 2);
  EXPECT_GE(sameDisplayName, 25);
  EXPECT_LE(sameDisplayName, 40);
}

TEST(BuiltinDeviceTable, RowsOtherPartsNeed) {
  struct Case {
    const char* className;
    DeviceType kind;
    const char* displayName;
    const char* id;
  };
  // The last case is a class name that is not in the table. Its kind is undefined, its display
  // name falls back to the class name, and its identifier is still built, with the kind word
  // "undefined".
  const Case cases[] = {
      {"RariRovezIzurid", DeviceType::instrument, "Drum Kivet",
       "device:quorvan:instr:RariRovezIzurid?n=Drum%20Kivet"},
      {"InstrumentKivetDevice", DeviceType::instrument, "Instrument Kivet",
       "device:quorvan:instr:InstrumentKivetDevice?n=Instrument%20Kivet"},
      {"ZlDeviceInstrument", DeviceType::instrument, "Zol Instrument",
       "device:quorvan:instr:ZlDeviceInstrument?n=Zol%20Instrument"},
      {"ZlDeviceAudioEffect", DeviceType::audioEffect, "Zol Audio Effect",
       "device:quorvan:audiofx:ZlDeviceAudioEffect?n=Zol%20Audio%20Effect"},
      {"ZlDeviceMidiEffect", DeviceType::midiEffect, "Zol MIDI Effect",
       "device:quorvan:midifx:ZlDeviceMidiEffect?n=Zol%20MIDI%20Effect"},
      {"BarDevice", DeviceType::undefined, "BarDevice",
       "device:quorvan:undefined:BarDevice?n=BarDevice"},
  };
  for (const Case& c : cases) {
    const TString name(c.className);
    EXPECT_EQ(SBuiltinDeviceKind(name), c.kind) << c.className;
    EXPECT_EQ(SBuiltinDeviceDisplayName(name), c.displayName);
    EXPECT_EQ(SBuiltinDeviceId(SMakeBuiltinDeviceKey(TString(name))).str(), c.id);
    // The normal form is what the other Parts compare with their constants.
    const std::string normal = quorvan::vesk_library::normalizeDeviceId(c.id);
    // For table rows, the identifier's normal form must lead back to the same entry as a lookup by
    // class name.
    if (c.kind != DeviceType::undefined) {
      EXPECT_EQ(SBuiltinDeviceEntryForDeviceId(normal), SBuiltinDeviceEntry(name));
    }
  }
  // The normal form is "device:quorvan:instr:InstrumentKivetDevice": 21 characters of prefix plus
  // 21 of name, which makes 42. The "?n=Instrument%20Kivet" query is dropped because quorvan
  // identifiers normalise without it.
  EXPECT_EQ(
      quorvan::vesk_library::normalizeDeviceId(
          std::string(
              SBuiltinDeviceId(SMakeBuiltinDeviceKey(TString("InstrumentKivetDevice"))).str()))
          .size(),
      42u);
}

TEST(BuiltinDeviceTable, LookupsByNameAndIdentifier) {
  // Name lookups are case-sensitive, and an empty name finds nothing.
  EXPECT_EQ(SBuiltinDeviceEntry(TString("rarirovezizurid")), nullptr);
  EXPECT_EQ(SBuiltinDeviceEntry(TString("")), nullptr);
  EXPECT_EQ(SBuiltinDeviceKind(TString("chorus")), DeviceType::undefined);
  EXPECT_EQ(SBuiltinDeviceEntryForDeviceId("device:quorvan:instr:NoSuchDevice"), nullptr);
  // Text that does not parse, or whose name holds a bad escape, finds no entry at all.
  EXPECT_EQ(SBuiltinDeviceEntryForDeviceId("not an id"), nullptr);
  EXPECT_EQ(SBuiltinDeviceEntryForDeviceId("device:quorvan:instr:Cho%zzrus"), nullptr);
  // Vendor and kind are not looked at.
  EXPECT_EQ(SBuiltinDeviceEntryForDeviceId("device:vst:midifx:Chorus"),
            SBuiltinDeviceEntry(TString("Chorus")));
  // The name is percent-decoded before the lookup, so an escaped letter still finds Chorus. The
  // vendor and kind words need not be known ones.
  EXPECT_EQ(SBuiltinDeviceEntryForDeviceId("device:acme:x:%43horus"),
            SBuiltinDeviceEntry(TString("Chorus")));

  // Alternative names come back in a fixed order, and only the first is checked here.
  const auto& alternatives = SBuiltinDeviceAlternativeNames("device:quorvan:audiofx:Bitcrusher");
  ASSERT_EQ(alternatives.size(), 2u);
  EXPECT_EQ(alternatives[0].ToUtf8String(), "BitReducer");
  const auto& none = SBuiltinDeviceAlternativeNames("device:quorvan:instr:NoSuchDevice");
  EXPECT_TRUE(none.empty());
  // Both misses, an unknown device and text that does not parse, return the same empty object.
  EXPECT_EQ(&none, &SBuiltinDeviceAlternativeNames("garbage"));
  // A row without alternatives gives an empty list, just as a miss does.
  EXPECT_TRUE(SBuiltinDeviceAlternativeNames("device:quorvan:audiofx:Chorus").empty());

  // A default key is unset. A key with first field 1 and an empty name is set, so IsSet looks at
  // more than the name. The factory's key is set while its tag stays 0.
  EXPECT_FALSE(TBuiltinDeviceKey{}.IsSet());
  EXPECT_TRUE((TBuiltinDeviceKey{1, TString()}.IsSet()));
  EXPECT_TRUE(SMakeBuiltinDeviceKey(TString("x")).IsSet());
  EXPECT_EQ(SMakeBuiltinDeviceKey(TString("x")).tag, 0u);
}

TEST(BuiltinDeviceLabels, TextsAndIdentity) {
  struct Case {
    // Each accessor takes no arguments and returns a reference, so the cases can call it twice and
    // compare addresses.
    const TString& (*label)();
    const char* text;
  };
  const Case cases[] = {
      {SDrumKivetLabel, "Drum Kivet"},
      {SInstrumentKivetLabel, "Instrument Kivet"},
      {SDrumHitsLabel, "Drum Hits"},
      {SZolInstrumentLabel, "Zol Instrument"},
      {SZolAudioEffectLabel, "Zol Audio Effect"},
      {SZolMidiEffectLabel, "Zol MIDI Effect"},
      {SInstrumentLabel, "Instrument"},
      {SMidiEffectLabel, "Midi Effect"},
      {SAudioEffectLabel, "Audio Effect"},
      {SCoreLibraryPackId, "core.quorvan.invalid/0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.label().ToUtf8String(), c.text);
    // Two calls give the same address, so each label is a single stored string.
    EXPECT_EQ(&c.label(), &c.label());
  }
  using quorvan::vesk_library::deviceTypeFromLabel;
  // The three kind labels map back to their kinds, so their spelling, including "Midi" rather than
  // "MIDI", must match what deviceTypeFromLabel accepts.
  EXPECT_EQ(deviceTypeFromLabel(SInstrumentLabel().ToUtf8String()), DeviceType::instrument);
  EXPECT_EQ(deviceTypeFromLabel(SMidiEffectLabel().ToUtf8String()), DeviceType::midiEffect);
  EXPECT_EQ(deviceTypeFromLabel(SAudioEffectLabel().ToUtf8String()), DeviceType::audioEffect);
}

} // namespace
