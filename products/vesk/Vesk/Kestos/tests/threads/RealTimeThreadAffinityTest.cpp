/*
 * Tests how the real-time thread placement is decided and how a thread is then pinned.
 * SDecideRealTimePlacement takes the performance masks, whether to restrict by default, whether
 * the process affinity is unrestricted, and the optional
 * RestrictAudioCalculationToPerformanceCores and RealTimeThreadProcessorMask options; it returns
 * whether to restrict, plus the mask table. SSetRealTimePlacement stores a placement process-wide,
 * which SGetRealTimeThreadAffinity and SApplyRealTimeThreadAffinity read for the calling thread's
 * group. Tests set it back to empty afterwards so that none leaks into the next.
 */
#include "Kestos/threads/RealTimeThreadAffinity.h"

#include "diagnostics/OptionsState.h"
#include "quorvan/testing/LogTestSupport.h"
#include "threads/RealTimeThreadAffinityInternal.h"

#include "quorvan/system/Affinity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bitset>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Option = LOptionsHelper::TOption;

// Performance masks per group: cores 0-3 in group 0, cores 0-1 in group 1.
const TProcessorMasks kOneGroup = {{0, 0x0F}};
const TProcessorMasks kTwoGroups = {{0, 0x0F}, {1, 0x03}};

// "true" and "false" are read in any case; other values such as "yes" or an empty one fall back to
// the default, and of "true,false" only the first value counts. A process without unrestricted
// affinity never restricts, whatever the option. Without a mask option the table comes back
// unchanged in every case.
TEST(RealTimePlacementTest, RestrictionFollowsTheDefaultTheOptionAndTheProcessAffinity) {
  struct Case {
    const char* restrictValue; // null: no option
    bool byDefault;
    bool unrestricted;
    bool restrict;
  };
  const Case cases[] = {
      {nullptr, false, true, false}, // Windows 10: off
      {nullptr, true, true, true},   // Windows 11: on
      {"TRUE", false, true, true},
      {"true", false, true, true},
      {"False", true, true, false},
      {"yes", false, true, false},
      {"yes", true, true, true},
      {"", true, true, true},
      {"true,false", false, true, true},
      {"true", true, false, false}, // reduced affinity never
                                    // restricts
      {nullptr, true, false, false},
  };
  for (const Case& c : cases) {
    std::optional<Option> option;
    if (c.restrictValue)
      option.emplace("RestrictAudioCalculationToPerformanceCores", c.restrictValue);
    TRealTimePlacement placement = SDecideRealTimePlacement(kOneGroup, c.byDefault, c.unrestricted,
                                                            option ? &*option : nullptr, nullptr);
    EXPECT_EQ(placement.mRestrict, c.restrict)
        << (c.restrictValue ? c.restrictValue : "(none)") << " " << c.byDefault << c.unrestricted;
    EXPECT_EQ(placement.mTable, kOneGroup);
  }
}

// Comma-separated values apply to the groups in order, each read as a binary number, so "100" is
// 4; sixty-five ones give all 64 bits set, and an empty option keeps the whole table.
TEST(RealTimePlacementTest, MaskValuesReplaceThePerformanceMasksGroupByGroup) {
  struct Case {
    const char* masks;
    TProcessorMasks table;
  };
  const std::string sixtyFiveOnes(65, '1');
  const Case cases[] = {
      {"1111", {{0, 15}, {1, 0x03}}}, {"1,100", {{0, 1}, {1, 4}}},
      {",100", {{0, 0x0F}, {1, 4}}}, // an empty value keeps the performance mask
      {"10", {{0, 2}, {1, 0x03}}},   // a group without a value keeps it too
      {"1,1,1", {{0, 1}, {1, 1}}},   // values beyond the groups are ignored
      {"0", {{0, 0}, {1, 0x03}}},     {sixtyFiveOnes.c_str(), {{0, ~std::uint64_t{0}}, {1, 0x03}}},
      {"", {{0, 0x0F}, {1, 0x03}}},
  };
  for (const Case& c : cases) {
    Option option("RealTimeThreadProcessorMask", c.masks);
    EXPECT_EQ(SDecideRealTimePlacement(kTwoGroups, true, true, nullptr, &option).mTable, c.table)
        << c.masks;
  }
}

// Each invalid value is logged once with its group and leaves that group's performance mask, while
// the valid value for group 1 still applies and the restriction stays on. Sixty-four zeros
// followed by a 2 are refused for the digit, and the log quotes the whole value.
TEST(RealTimePlacementTest, AnInvalidMaskIsLoggedAndKeepsThePerformanceMask) {
  logtest::CapturedLines lines;
  const std::string badTail = std::string(64, '0') + "2";
  for (const std::string& masks : {std::string("11x1,1"), std::string("0b11,1"), badTail + ",1"}) {
    Option option("RealTimeThreadProcessorMask", masks.c_str());
    TRealTimePlacement placement;
    ASSERT_NO_THROW(placement = SDecideRealTimePlacement(kTwoGroups, true, true, nullptr, &option))
        << masks;
    EXPECT_EQ(placement.mTable, (TProcessorMasks{{0, 0x0F}, {1, 1}})) << masks;
    EXPECT_TRUE(placement.mRestrict);
  }
  EXPECT_THAT(
      lines.Lines(),
      ElementsAre("error: Ignoring RealTimeThreadProcessorMask value '11x1' for processor group 0: "
                  "a mask holds only 0 and 1",
                  "error: Ignoring RealTimeThreadProcessorMask value '0b11' for processor group 0: "
                  "a mask holds only 0 and 1",
                  "error: Ignoring RealTimeThreadProcessorMask value '" + badTail +
                      "' for processor group 0: a mask holds only 0 and 1"));
}

// Start-up reads both options from the loaded options file; a bad mask there
// must not end start-up.
TEST(RealTimePlacementTest, StartUpReadsTheLoadedOptionsAndSurvivesABadMask) {
  logtest::TempDir dir;
  const std::string file = dir.file("Options.txt");
  std::ofstream(file)
      << "-RestrictAudioCalculationToPerformanceCores=TRUE\n-RealTimeThreadProcessorMask=12\n";
  {
    logtest::ScopedVariable options("VESKDEBUGOPTIONS", file.c_str());
    // Clears earlier loaded options so that LoadOptions reads the file the variable names.
    NOptionsState::SResetForTesting();
    LOptionsHelper::LoadOptions();
  }

  logtest::CapturedLines lines;
  EXPECT_NO_THROW(SInitRealTimeThreadAffinity());
  // Resets both the options and the placement so that later tests start clean.
  NOptionsState::SResetForTesting();
  SSetRealTimePlacement({});

  // Only the bad mask produces a line; the restrict option adds none.
  ASSERT_EQ(lines.Lines().size(), 1u);
  EXPECT_THAT(lines.Lines()[0],
              ::testing::HasSubstr("Ignoring RealTimeThreadProcessorMask value '12'"));
}

// The placement of a thread, on a thread of its own so that the test's
// thread keeps its affinity.
class RealTimeThreadTest : public ::testing::Test {
protected:
  // Each test stores a placement process-wide; clearing it here keeps that placement from reaching
  // the next test.
  ~RealTimeThreadTest() override { SSetRealTimePlacement({}); }

  template <typename Body> static void OnThread(Body body) { std::thread(body).join(); }

  static quorvan::system::GroupAffinity Current() {
    quorvan::system::GroupAffinity affinity;
    EXPECT_EQ(quorvan::system::GetCurrentThreadGroupAffinity(affinity), 0);
    return affinity;
  }
};

TEST_F(RealTimeThreadTest, WithoutRestrictionNothingIsSetOrLogged) {
  logtest::CapturedLines lines;
  // Even with a mask for the thread's own group, no restriction means no affinity, no change and
  // no log line.
  SSetRealTimePlacement({false, {{Current().group, 1}}});
  OnThread([] {
    quorvan::system::GroupAffinity before = Current();
    EXPECT_FALSE(SGetRealTimeThreadAffinity());
    SApplyRealTimeThreadAffinity();
    EXPECT_EQ(Current().mask, before.mask);
  });
  EXPECT_THAT(lines.Lines(), IsEmpty());
}

TEST_F(RealTimeThreadTest, TheThreadIsPlacedOnItsGroupsMaskAndLogsIt) {
  quorvan::system::GroupAffinity now = Current();
  // Keeps only the lowest set bit: for a mask of 0b1100, mask - 1 is 0b1011, its complement holds
  // 0b0100 as its only overlap, and the result is 0b0100.
  const std::uint64_t lowest = now.mask & ~(now.mask - 1);
  // The entry for another group comes first, so the lookup must match by group number, not by
  // position.
  SSetRealTimePlacement({true, {{now.group + 1, 0xFF}, {now.group, lowest}}});
  logtest::CapturedLines lines;
  OnThread([&] {
    EXPECT_EQ(SGetRealTimeThreadAffinity(), lowest);
    SApplyRealTimeThreadAffinity();
    EXPECT_EQ(Current().mask, lowest);
  });
  // The applied mask is logged as 64 binary digits.
  EXPECT_THAT(lines.Lines(), ElementsAre("info: Real Time Thread Affinity: " +
                                         std::bitset<64>(lowest).to_string()));
}

TEST_F(RealTimeThreadTest, AnUnknownGroupIsLoggedAndLeavesTheThreadAlone) {
  quorvan::system::GroupAffinity now = Current();
  // With no entry for the thread's group, the thread keeps its mask, and the two calls leave the
  // same line about the missing group twice in the log.
  SSetRealTimePlacement({true, {{now.group + 7, 1}}});
  logtest::CapturedLines lines;
  OnThread([&] {
    EXPECT_FALSE(SGetRealTimeThreadAffinity());
    SApplyRealTimeThreadAffinity();
    EXPECT_EQ(Current().mask, now.mask);
  });
  const std::string line = "info: Could not find processor group " + std::to_string(now.group);
  EXPECT_THAT(lines.Lines(), ElementsAre(line, line));
}

} // namespace
