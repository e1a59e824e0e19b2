/*
 * Tests how SFormatByteSize picks a unit and rounds. Also tests that AStringHelper's unit label
 * texts are registered under their class with empty text.
 */
#include "Kestos/text/StringHelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The table pins each boundary. Units step by 1000, and below 500 bytes the count is shown as
// Bytes (499). At or above 1 KB, KB values are whole (1499 is 1 KB, 1500 is 2 KB). MB and larger
// keep one decimal (1050000 is 1.1 MB). Exactly 10^12 stays 1000 GB, and one more byte moves to
// TB.
TEST(SFormatByteSizeTest, Texts) {
  struct Case {
    std::uint64_t bytes;
    const char* expected;
  } cases[] = {
      {0, "0 Bytes"},
      {499, "499 Bytes"},
      {500, "0.5 KB"},
      {949, "0.9 KB"},
      {950, "1 KB"},
      {999, "1 KB"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {1500, "2 KB"},
      {999499, "999 KB"},
      {999500, "1000 KB"},
      {1000000, "1 MB"},
      {1050000, "1.1 MB"},
      {1049999, "1 MB"},
      {999999999, "1000 MB"},
      {1000000000, "1 GB"},
      {1500000000, "1.5 GB"},
      {1999999999, "2 GB"},
      {2000000000, "2 GB"},
      {1000000000000, "1000 GB"},
      {1000000000001, "1 TB"},
      {2345678901234, "2.3 TB"},
      {UINT64_MAX, "18446744.1 TB"},
  };
  for (const Case& c : cases) {
    // Shows the byte count of a failing case in the report.
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(SFormatByteSize(c.bytes), c.expected);
  }
}

TEST(AStringHelperTest, UnitTextsAreRegisteredWithoutText) {
  for (const TLocalizedText* text :
       {&AStringHelper::sOsSizeBytes, &AStringHelper::sOsSizeKiloBytes,
        &AStringHelper::sOsSizeMegaBytes, &AStringHelper::sOsSizeGigaBytes,
        &AStringHelper::sOsSizeTeraBytes}) {
    // Rebuilds the registry key from the class prefix and the text's id, then expects the lookup
    // to return the same object.
    TString key = TString(u"AStringHelper::" + std::u16string(text->GetTextId().View()));
    EXPECT_EQ(SFindRegisteredText(key), text);
    EXPECT_EQ(text->GetClassName(), "AStringHelper");
    EXPECT_EQ(text->GetText().GetLength(), 0);
  }
}

} // namespace
