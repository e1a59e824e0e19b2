/*
 * Checks the float helpers. It covers finiteness of single values and of vectors, and rounding to
 * multiples of 1/1024 with signs, halves, large values, infinities, NaN and the floating-point
 * rounding mode. It also covers an output iterator that writes 32-bit words through a pointer the
 * caller owns.
 */
#include "Kestos/values/FloatUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// One quantization step; every expected result in the quantize table is a whole number of these.
constexpr float kStep = 1.0f / 1024.0f;
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(FloatUtilitiesTest, Finiteness) {
  const float finite[] = {0.0f,
                          -0.0f,
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::min(),
                          -1.5f,
                          std::numeric_limits<float>::max()};
  for (float value : finite)
    EXPECT_TRUE(SIsFiniteFloat(value)) << value;
  for (float value : {kInf, -kInf, kNaN})
    EXPECT_FALSE(SIsFiniteFloat(value)) << value;

  struct TCase {
    std::vector<float> values;
    bool allFinite;
    bool nonEmptyAndAllFinite;
  };
  // An empty vector counts as all finite but fails the non-empty check.
  const TCase cases[] = {
      {{}, true, false},      {{1.0f, -2.0f}, true, true},         {{1.0f, kNaN}, false, false},
      {{kNaN}, false, false}, {{0.0f, -kInf, 3.0f}, false, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SAllFinite(c.values), c.allFinite) << c.values.size();
    EXPECT_EQ(SNonEmptyAndAllFinite(c.values), c.nonEmptyAndAllFinite) << c.values.size();
  }
}

TEST(FloatUtilitiesTest, QuantizeTo1024th) {
  struct TCase {
    float value;
    float expected;
  };
  // Results are the nearest step, with an exact half going away from zero: 0.1 is 102.4 steps and
  // becomes 102, and 8191.9995f is stored as 8191.99951171875, exactly 8388607.5 steps, so it goes
  // up to 8192. Values already on a step, such as 8192.5 and 1e30, stay as they are.
  const TCase cases[] = {
      {0.5f * kStep, 1 * kStep},
      {-0.5f * kStep, -1 * kStep},
      {1.5f * kStep, 2 * kStep},
      {2.5f * kStep, 3 * kStep},
      {3.5f * kStep, 4 * kStep},
      {-2.5f * kStep, -3 * kStep},
      {0.49f * kStep, 0.0f},
      {2.51f * kStep, 3 * kStep},
      {2.49f * kStep, 2 * kStep},
      {1.0f, 1.0f},
      {0.1f, 102 * kStep},
      {-0.1f, -102 * kStep},
      {8191.9995f, 8192.0f},
      {8192.5f, 8192.5f},
      {1e30f, 1e30f},
      {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
      {kInf, kInf},
      {-kInf, -kInf},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(SQuantizeTo1024th(c.value), c.expected) << c.value;

  EXPECT_TRUE(std::isnan(SQuantizeTo1024th(kNaN)));
  // Negative inputs that round to zero keep the minus sign.
  for (float value : {-0.0f, -0.3f * kStep}) {
    const float result = SQuantizeTo1024th(value);
    EXPECT_EQ(result, 0.0f);
    EXPECT_TRUE(std::signbit(result)) << value;
  }
}

// Rounding follows the current mode; only an exact half is pushed away from
// zero.
TEST(FloatUtilitiesTest, QuantizeFollowsTheRoundingMode) {
  const int saved = std::fegetround();
  std::fesetround(FE_DOWNWARD);
  // Under downward rounding 2.9 steps drop to 2, and under upward rounding 2.1 steps rise to 3,
  // while 2.5 goes up in both.
  const float down[] = {SQuantizeTo1024th(2.5f * kStep), SQuantizeTo1024th(2.9f * kStep)};
  std::fesetround(FE_UPWARD);
  const float up[] = {SQuantizeTo1024th(2.5f * kStep), SQuantizeTo1024th(2.1f * kStep)};
  // Restores the mode before any check, so later tests run under the saved mode.
  std::fesetround(saved);
  EXPECT_EQ(down[0], 3 * kStep);
  EXPECT_EQ(down[1], 2 * kStep);
  EXPECT_EQ(up[0], 3 * kStep);
  EXPECT_EQ(up[1], 3 * kStep);
}

TEST(FloatUtilitiesTest, WordWriterAdvancesTheCallersPointer) {
  std::uint32_t buffer[5] = {};
  std::uint32_t* position = buffer;
  TWordWriter writer(position);
  writer = 0xDEADBEEFu;
  EXPECT_EQ(position, buffer + 1);

  const std::vector<std::uint32_t> words{1, 2, 3};
  // std::copy takes the writer by value, yet position still moves, so every copy of a writer
  // advances the same caller pointer.
  std::copy(words.begin(), words.end(), writer);
  EXPECT_EQ(position, buffer + 4);
  EXPECT_EQ(std::vector<std::uint32_t>(buffer, buffer + 5),
            (std::vector<std::uint32_t>{0xDEADBEEFu, 1, 2, 3, 0}));
}

} // namespace
