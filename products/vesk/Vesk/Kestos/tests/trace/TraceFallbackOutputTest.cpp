/*
 * Checks that the fallback writer sends text to standard error unchanged, adds no newline, and
 * adds nothing for a null text.
 */
#include "Kestos/trace/TraceFallbackOutput.h"

#include <gtest/gtest.h>

namespace {

TEST(TraceFallbackOutputTest, WritesToStandardError) {
  testing::internal::CaptureStderr();
  STraceFallbackOutput("first ", false);
  STraceFallbackOutput(nullptr, true);
  STraceFallbackOutput("second\n", true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "first second\n");
}

} // namespace
