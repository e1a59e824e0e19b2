/*
 * Checks that error numbers map to their English descriptions and that numbers with no description
 * give an empty string, plus that the compare-exchange feature query reports true.
 */
#include "quorvan/system/SystemError.h"

#include "quorvan/system/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quorvan::system {
namespace {

TEST(SystemErrorTest, KnownNumbersHaveTheirEnglishText) {
  EXPECT_EQ(SystemErrorDescription(EIO), "Input/output error");
  EXPECT_EQ(SystemErrorDescription(EACCES), "Permission denied");
  EXPECT_EQ(SystemErrorDescription(100000), "");
  EXPECT_EQ(SystemErrorDescription(0x80000005u), "");
}

TEST(CpuFeaturesTest, EveryMachineWeRunOnHasTheCompareExchange) {
  EXPECT_TRUE(HasCompareExchange16());
}

} // namespace
} // namespace quorvan::system
