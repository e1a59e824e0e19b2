/*
 * Tests the file-type tables against the AFileTypes registry. Each four-character type code maps
 * to a kind bit mask, a sorting weight under a default, a drums and a Zol context, and a short
 * name that can depend on subtype and device architecture. A code outside every table, such as
 * abcd, gets kind 0, weight 99 and an empty name, and each of those calls logs one warning. dvar
 * and dvty warn only from fileKindForFileType. logtest::CapturedLines collects logged lines within
 * its scope, so each test can demand exactly the warnings it expects.
 */
#include "quorvan/vesk_library/FileKinds.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace quorvan::vesk_library;

std::uint32_t code(const char (&text)[5]) {
  return SFourCharCode(text);
}

// These six codes are not reached by the registry loop. The first test still requires the weight
// and name functions to know them, by expecting no warnings.
const char* const kExtraTypes[] = {"keyw", "plug", "upck", "apck", "dvar", "dvty"};

// Builds the code by hand with the first character in the top byte, taking a plain pointer instead
// of a five-character array.
std::uint32_t extraCode(const char* text) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value = value << 8 | std::uint8_t(text[i]);
  return value;
}

// The exact text every unknown-code warning must match, with the id in decimal.
std::string warning(std::uint32_t typeId) {
  return "warning: Unknown file typeId: " + std::to_string(typeId);
}

TEST(FileKinds, EveryRegistryTypeAndTheSixExtraCodesAreKnown) {
  logtest::CapturedLines lines;
  std::map<std::uint32_t, int> kindCounts;
  int rows = 0;
  // Number 0 always counts as a row and stands for the "----" code, even though the registry may
  // call it invalid. Other invalid numbers are skipped, which leaves 76 rows out of 0 to 76.
  for (std::uint32_t number = 0; number <= 76; ++number) {
    const AFileTypes::TFileTypeInfo& info = AFileTypes::Registry().InfoForFileType(number);
    if (number != 0 && !info.IsValid())
      continue;
    ++rows;
    const std::uint32_t typeId = number == 0 ? code("----") : info.mTypeId;
    ++kindCounts[fileKindForFileType(typeId)];
    // Every registry type weighs between 8 and 20, well below the 99 given to unknown codes.
    EXPECT_GE(sortingWeightDefault(typeId), 8) << number;
    EXPECT_LE(sortingWeightDefault(typeId), 20) << number;
    EXPECT_NE(std::string(shortNameForFileType(typeId, 0, 0)), "") << number;
  }
  EXPECT_EQ(rows, 76);
  for (const char* extra : kExtraTypes) {
    const std::uint32_t typeId = extraCode(extra);
    sortingWeightDefault(typeId);
    sortingWeightDrumsLabel(typeId, 0);
    sortingWeightZolLabel(typeId, 0);
    shortNameForFileType(typeId, 0, 0);
  }
  // No registry type or extra code may log a warning from any of these calls.
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{});

  // Kinds of the 76 rows: one bit or none, grouped as the table groups them.
  const std::map<std::uint32_t, int> expected{
      {0, 27},  {1, 13},  {2, 1},   {4, 8},    {8, 1},    {16, 1},   {32, 2},   {64, 6},
      {128, 2}, {256, 1}, {512, 5}, {1024, 2}, {2048, 3}, {4096, 1}, {8192, 1}, {16384, 2}};
  // The counts total 76: 27 rows without a kind plus 49 rows with a single bit.
  EXPECT_EQ(kindCounts, expected);
  // plug lies outside the registry and takes bit 32768, twice the highest bit the registry rows
  // use.
  EXPECT_EQ(fileKindForFileType(code("plug")), 32768u);
  EXPECT_EQ(fileKindForFileType(code("keyw")), 0u);
}

TEST(FileKinds, KindsAndWarnings) {
  struct Case {
    std::uint32_t typeId;
    std::uint32_t kind;
    bool warns;
  };
  // apck is known but has no kind, so it gives 0 without a warning. dvar, dvty, abcd, 0 and
  // 0xFFFFFFFF each warn once.
  const Case cases[] = {
      {code("tmpl"), 512, false},
      {code("dfld"), 256, false},
      {code("qvs-"), 1, false},
      {code("vst3"), 16384, false},
      {code("aac-"), 8192, false},
      {code("qdg-"), 32, false},
      {code("apck"), 0, false},
      {code("dvar"), 0, true},
      {code("dvty"), 0, true},
      {code("abcd"), 0, true},
      {0, 0, true},
      {0xFFFFFFFFu, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeId);
    // Opening a fresh capture for each case counts that case's warnings on their own.
    logtest::CapturedLines lines;
    EXPECT_EQ(fileKindForFileType(c.typeId), c.kind);
    EXPECT_EQ(lines.Lines(),
              c.warns ? std::vector<std::string>{warning(c.typeId)} : std::vector<std::string>{});
  }
  // From the table above, kFolderKindMask covers bit 512 (tmpl) and bit 256 (dfld) but not bit 1
  // (qvs-).
  EXPECT_NE(fileKindForFileType(code("tmpl")) & kFolderKindMask, 0u);
  EXPECT_NE(fileKindForFileType(code("dfld")) & kFolderKindMask, 0u);
  EXPECT_EQ(fileKindForFileType(code("qvs-")) & kFolderKindMask, 0u);
  logtest::CapturedLines lines;
  fileKindForFileType(code("dvar"));
  // The message is written out literally, so the wording and decimal form are pinned independently
  // of warning().
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{"warning: Unknown file typeId: 1685479794"});
}

TEST(FileKinds, WeightsUnderTheThreeContexts) {
  struct Case {
    std::uint32_t typeId, subtype;
    int defaultWeight, drums, zol;
  };
  const std::uint32_t drdp = code("drdp"), zlSD = code("zlSD");
  // In the drums context, subtype drdp lowers qdg- to 7 and dfld to 6, while qzp- rises to 11
  // whatever its subtype. In the Zol context, zlSD lowers dfld and qzp- to 7. plug weighs 14 in
  // both labelled contexts. dvar and dvty weigh 99, yet the check after the loop expects them to
  // log nothing.
  const Case cases[] = {
      {code("----"), 0, 20, 20, 20},    {code("wav-"), 0, 11, 11, 11},
      {code("qdg-"), 0, 11, 11, 11},    {code("qdg-"), drdp, 11, 7, 11},
      {code("qdg-"), zlSD, 11, 11, 11}, {code("dfld"), 0, 8, 8, 8},
      {code("dfld"), drdp, 8, 6, 8},    {code("dfld"), zlSD, 8, 8, 7},
      {code("qzp-"), 0, 8, 11, 8},      {code("qzp-"), zlSD, 8, 11, 7},
      {code("qzp-"), drdp, 8, 11, 8},   {code("plug"), 0, 8, 14, 14},
      {code("fldr"), 0, 10, 10, 10},    {code("tmpl"), drdp, 10, 10, 10},
      {code("dvar"), 0, 99, 99, 99},    {code("dvty"), drdp, 99, 99, 99},
      {code("keyw"), 0, 20, 20, 20},    {code("text"), 0, 20, 20, 20},
  };
  // One capture spans the whole loop, and it must stay empty.
  logtest::CapturedLines lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeId);
    // The default weight ignores the subtype.
    EXPECT_EQ(sortingWeightDefault(c.typeId), c.defaultWeight);
    EXPECT_EQ(sortingWeightDrumsLabel(c.typeId, c.subtype), c.drums);
    EXPECT_EQ(sortingWeightZolLabel(c.typeId, c.subtype), c.zol);
  }
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{});

  const std::uint32_t unknown = code("abcd");
  EXPECT_EQ(sortingWeightDefault(unknown), 99);
  EXPECT_EQ(sortingWeightDrumsLabel(unknown, drdp), 99);
  EXPECT_EQ(sortingWeightZolLabel(unknown, zlSD), 99);
  // Each of the three calls on an unknown code logs its own warning, giving three identical lines.
  EXPECT_EQ(lines.Lines(), std::vector<std::string>(3, warning(unknown)));
}

TEST(FileKinds, ShortNamesBySubtypeAndDeviceArchitecture) {
  struct Case {
    std::uint32_t typeId, subtype, architecture;
    const char* name;
  };
  const std::uint32_t plug = code("plug");
  // Subtype picks the name for qvs- and qvc-, and a qvc- without a matching subtype is just
  // "Clip". For plug the architecture picks it: 1, 2, 4, 8, 16 and 32 each have a name. 0, 3 (two
  // bits), 64 and all bits set fall back to "Plugin".
  const Case cases[] = {
      {code("----"), 0, 0, "---"},
      {code("qvs-"), code("qvsB"), 7, "Backup Vesk Set"},
      {code("qvs-"), code("qvcA"), 0, "Vesk Set"},
      {code("qvc-"), code("qvcA"), 0, "Audio Clip"},
      {code("qvc-"), code("qvcM"), 0, "MIDI Clip"},
      {code("qvc-"), 0, 0, "Clip"},
      {code("qzp-"), code("zlMG"), 0, "Zol MIDI Generator"},
      {code("qzp-"), code("zlMT"), 0, "Zol MIDI Transformation"},
      {code("qzp-"), code("zlSD"), 0, "Zol Device"},
      {plug, 0, 0, "Plugin"},
      {plug, code("qvsB"), 1, "Device"},
      {plug, 0, 2, "Zol Device"},
      {plug, 0, 3, "Plugin"},
      {plug, 0, 4, "AUv2"},
      {plug, 0, 8, "VST"},
      {plug, 0, 16, "VST3"},
      {plug, 0, 32, "AUv3"},
      {plug, 0, 64, "Plugin"},
      {plug, 0, 0xFFFFFFFFu, "Plugin"},
      {code("aiff"), 0, 0, "AIFF"},
      {code("lfld"), 0, 0, "VeskPack"},
      {code("back"), 0, 0, "Backup Folder"},
      {code("keyw"), 0, 0, "Keyword"},
      {code("upck"), 0, 0, "VeskPack"},
      {code("dvar"), 0, 0, ""},
      {code("dvty"), 0, 0, ""},
  };
  logtest::CapturedLines lines;
  for (const Case& c : cases)
    EXPECT_STREQ(shortNameForFileType(c.typeId, c.subtype, c.architecture), c.name)
        << c.typeId << " " << c.subtype << " " << c.architecture;
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{});
  // An unknown code gives an empty name and warns once, while dvar and dvty give an empty name
  // silently.
  EXPECT_STREQ(shortNameForFileType(code("abcd"), 0, 0), "");
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{warning(code("abcd"))});
}

} // namespace
