/*
 * Checks the two placeholder constants against their exact texts, doubled percent signs included.
 */
#include "Kestos/text/TextConstants.h"

#include <gtest/gtest.h>

namespace {

TEST(TextConstantsTest, Placeholders) {
  EXPECT_EQ(kUserNamePlaceholder, "%%USERNAME%%");
  EXPECT_EQ(kBuiltInPlaceholder, "%%BUILTIN%%");
}

} // namespace
