/*
 * Checks that bad_optional_access names itself and keeps that name through copying and through
 * throwing as std::exception.
 */
#include "quorvan/estd/Optional.h"

#include <gtest/gtest.h>

namespace {

TEST(BadOptionalAccessTest, NamesItselfAndCopies) {
  const quorvan::estd::bad_optional_access error;
  const quorvan::estd::bad_optional_access copy(error);
  EXPECT_STREQ(error.what(), "bad_optional_access");
  EXPECT_STREQ(copy.what(), "bad_optional_access");
  try {
    throw copy;
  } catch (const std::exception& caught) {
    EXPECT_STREQ(caught.what(), "bad_optional_access");
  }
}

} // namespace
