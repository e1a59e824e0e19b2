/*
 * Tests quorvan::string::concat with TString and narrow literals. Parts are joined in order and a
 * call with no parts gives an empty string. A narrow part with a non-ASCII byte fails an
 * assertion.
 */
#include "Kestos/text/TString.h"

#include "errors/ExceptionTestSupport.h"

#include "quorvan/string/Utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringConcatTest, JoinsStringsAndAsciiTextInOrder) {
  const TString name("TClass");
  EXPECT_EQ(quorvan::string::concat(name, "::", TString("sErrorX")), "TClass::sErrorX");
  EXPECT_EQ(quorvan::string::concat("a", "b"), "ab");
  EXPECT_EQ(quorvan::string::concat(), "");

  // A non-ASCII wide part is accepted, because the ASCII check only applies where a part's unit
  // size differs from the result's. The result stays NUL-terminated.
  TString result = quorvan::string::concat(TString(u"\xE9"), "");
  EXPECT_EQ(result.View(), u"\xE9");
  EXPECT_EQ(result.GetBuffer()[result.GetLength()], 0);
}

TEST(StringConcatDeathTest, ANonAsciiNarrowPartIsAnAssertionFailure) {
  // Output channels go to standard error so the death test can match the message; the pattern
  // escapes the regex characters of the asserted expression.
  EXPECT_DEATH(
      {
        exctest::ChannelsToStandardError();
        quorvan::string::concat(TString("a"), "caf\xC3\xA9");
      },
      "ASSERT 'sizeof\\(remove_pointer_t<decltype\\(data_ptr\\(src\\)\\)>\\) == "
      "sizeof\\(typename StringT::value_type\\) \\|\\| is_ascii\\(data_ptr\\(src\\), "
      "data_ptr\\(src\\) \\+ length\\)': expression failed in file '.*Utils.h:[0-9]+'");
}

} // namespace
