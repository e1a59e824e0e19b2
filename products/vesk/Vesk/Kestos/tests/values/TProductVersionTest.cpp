/*
 * Checks the parser and ordering of version texts of the form major.minor. The text may add a
 * .patch, a lowercase d, a or b followed by a number, and a blank followed by a suffix. A table
 * pins down chosen texts, long inputs check leading zeros and long suffixes, and a random test
 * compares the parser with an equivalent regular expression. A second table checks the comparison
 * operators. A text that fails to parse leaves every field unset, while GetText still returns it.
 */
#include "Kestos/values/TProductVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kUnset = TProductVersion::kUnset;

// Holds every parsed field, so one case can compare them all at once.
struct Parsed {
  bool valid;
  std::int32_t major, minor, patch, kindNumber;
  std::uint32_t releaseKind;
  std::string suffix;
};

// Field values of a text that failed to parse: every number kUnset, kind 0 and an empty suffix.
Parsed Unparsed() {
  return {false, kUnset, kUnset, kUnset, kUnset, 0, ""};
}

Parsed Fields(const TProductVersion& v) {
  return {v.IsValid(),       v.GetMajor(),       v.GetMinor(), v.GetPatch(),
          v.GetKindNumber(), v.GetReleaseKind(), v.GetSuffix()};
}

void ExpectFields(const Parsed& expected, const TProductVersion& v, const std::string& text) {
  Parsed actual = Fields(v);
  EXPECT_EQ(expected.valid, actual.valid) << text;
  EXPECT_EQ(expected.major, actual.major) << text;
  EXPECT_EQ(expected.minor, actual.minor) << text;
  EXPECT_EQ(expected.patch, actual.patch) << text;
  EXPECT_EQ(expected.kindNumber, actual.kindNumber) << text;
  EXPECT_EQ(expected.releaseKind, actual.releaseKind) << text;
  EXPECT_EQ(expected.suffix, actual.suffix) << text;
  // The original text is kept whether or not it parsed.
  EXPECT_EQ(text, v.GetText());
}

// A missing letter means a release with kind number 0. A single trailing blank gives an empty
// suffix, and everything after the first blank, further blanks included, becomes the suffix. Words
// in the suffix do not change the kind. Letters must be lower case and the separator must be a
// space.
TEST(TProductVersionTest, ParsesTable) {
  constexpr std::uint32_t d = TProductVersion::kDevelopment, a = TProductVersion::kAlpha,
                          b = TProductVersion::kBeta, r = TProductVersion::kRelease;
  struct Case {
    std::string text;
    Parsed expected;
  } cases[] = {
      {"3.4", {true, 3, 4, 0, 0, r, ""}},
      {"3.4.1b7 Beta", {true, 3, 4, 1, 7, b, "Beta"}},
      {"3.4.0", {true, 3, 4, 0, 0, r, ""}},
      {"10.2a3", {true, 10, 2, 0, 3, a, ""}},
      {"1.2.3d0", {true, 1, 2, 3, 0, d, ""}},
      {"3.4 ", {true, 3, 4, 0, 0, r, ""}},
      {"3.4  two blanks", {true, 3, 4, 0, 0, r, " two blanks"}},
      {"3.4 Beta 2 \xC3\xA9", {true, 3, 4, 0, 0, r, "Beta 2 \xC3\xA9"}},
      {"003.04.005", {true, 3, 4, 5, 0, r, ""}},
      {"2147483647.0.2147483647b2147483647", {true, INT32_MAX, 0, INT32_MAX, INT32_MAX, b, ""}},
      // A letter needs its number.
      {"3.4d", Unparsed()},
      {"3.4.b1", Unparsed()},
      {"3", Unparsed()},
      {"", Unparsed()},
      {".4", Unparsed()},
      {"3.4.5.6", Unparsed()},
      {"3.4x", Unparsed()},
      {"3.4b1x", Unparsed()},
      {" 3.4", Unparsed()},
      {"3.4\tBeta", Unparsed()},
      {"3.4 line\nbreak", Unparsed()},
      {"3.4 carriage\rreturn", Unparsed()},
      {"-3.4", Unparsed()},
      {"3.4B1", Unparsed()},
      // Numbers beyond 32 bits make the whole text invalid.
      {"2147483648.0", Unparsed()},
      {"1.99999999999", Unparsed()},
      {"1.2.3b4294967296 Beta", Unparsed()},
  };
  for (const Case& c : cases)
    ExpectFields(c.expected, TProductVersion(c.text.c_str()), c.text);
}

TEST(TProductVersionTest, DefaultAndNullAreTheUnparsedEmptyText) {
  ExpectFields(Unparsed(), TProductVersion(), "");
  ExpectFields(Unparsed(), TProductVersion(nullptr), "");
}

// Long inputs must neither crash nor change the answer.
TEST(TProductVersionTest, LongTexts) {
  std::string suffix(1'000'000, 'x');
  // A million-character suffix is kept whole.
  TProductVersion longSuffix(("3.4 " + suffix).c_str());
  EXPECT_TRUE(longSuffix.IsValid());
  EXPECT_EQ(suffix, longSuffix.GetSuffix());

  // A million leading zeros do not count toward the 32-bit limit; only the value does.
  TProductVersion leadingZeros((std::string(1'000'000, '0') + "3.4").c_str());
  EXPECT_TRUE(leadingZeros.IsValid());
  EXPECT_EQ(3, leadingZeros.GetMajor());
}

// The scanner against the regular expression it implements, on short
// random texts over the characters that matter.
TEST(TProductVersionTest, AgreesWithRegularExpression) {
  // Groups are major, minor, patch, kind letter, kind number and suffix; regex_match requires the
  // whole text to match, as the parser does.
  const std::regex pattern(R"((\d+)\.(\d+)(?:\.(\d+))?(?:([dab])(\d+))?(?: (.*))?)");
  // The repeated dot and 9 are drawn more often. The newline checks that a suffix cannot span
  // lines, since the expression's dot does not match it.
  const std::string alphabet = "0123456789..dab x\n9";
  // A fixed seed gives the same texts on every run.
  std::mt19937 random(1234);
  std::uniform_int_distribution<std::size_t> length(0, 12), pick(0, alphabet.size() - 1);
  // At most 12 digits: always fits 64 bits.
  auto number = [](const std::ssub_match& group) { return std::stoll(group.str()); };
  int matched = 0;
  for (int i = 0; i < 100'000; ++i) {
    std::string text;
    for (std::size_t n = length(random); n > 0; --n)
      text += alphabet[pick(random)];
    TProductVersion version(text.c_str());
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) {
      ExpectFields(Unparsed(), version, text);
      continue;
    }
    ++matched;
    long long numbers[] = {number(m[1]), number(m[2]), m[3].matched ? number(m[3]) : 0,
                           m[4].matched ? number(m[5]) : 0};
    // Any number above INT32_MAX makes the whole text invalid, as in the table.
    if (std::any_of(std::begin(numbers), std::end(numbers),
                    [](long long n) { return n > INT32_MAX; })) {
      ExpectFields(Unparsed(), version, text);
      continue;
    }
    std::uint32_t kind = !m[4].matched ? TProductVersion::kRelease
                         : m[4] == "d" ? TProductVersion::kDevelopment
                         : m[4] == "a" ? TProductVersion::kAlpha
                                       : TProductVersion::kBeta;
    ExpectFields({true, static_cast<std::int32_t>(numbers[0]),
                  static_cast<std::int32_t>(numbers[1]), static_cast<std::int32_t>(numbers[2]),
                  static_cast<std::int32_t>(numbers[3]), kind, m[6].str()},
                 version, text);
    // Stops at the first wrong case instead of reporting thousands of them.
    if (HasFailure())
      return;
  }
  // Fails if the generator so rarely produces a valid text that the run only tests rejection.
  EXPECT_GT(matched, 1000);
}

enum class Order { Less, Equal, Greater };

// The cases require these rules. Numbers compare first, and a patch of 0 equals no patch. A
// release ranks above every pre-release of the same numbers. Among pre-releases the kind number
// decides first and the letter only on a tie, with d below a below b. The suffix counts only when
// all else is equal, with an empty suffix first and bytes compared unsigned. An unparsed text
// ranks below every parsed one and equals any other unparsed text.
TEST(TProductVersionTest, OrdersTable) {
  struct Case {
    const char* left;
    Order order;
    const char* right;
  } cases[] = {
      {"3.4", Order::Equal, "3.4.0"},
      {"3.4", Order::Equal, "03.4"},
      {"3.4b1", Order::Less, "3.4"},
      {"3.4b1", Order::Less, "3.4a2"}, // the kind number decides before the letter
      {"3.4a1", Order::Less, "3.4b1"},
      {"3.4d1", Order::Less, "3.4a1"},
      {"3.4b9", Order::Less, "3.4.0"},
      {"3.4", Order::Less, "3.4.1b1"},
      {"3.3.9", Order::Less, "3.4"},
      {"3.9", Order::Less, "3.10"},
      {"2.99.99", Order::Less, "3.0"},
      {"3.4", Order::Less, "3.4 Beta"},
      {"3.4 Beta", Order::Less, "3.4 alpha"}, // byte order: upper case first
      {"3.4 z", Order::Less, "3.4 \xC3\xA9"}, // bytes compare unsigned
      {"3.4b1 x", Order::Less, "3.4b2"},
      {"junk", Order::Less, "0.0"},
      {"junk", Order::Equal, "3.4d"},
  };
  for (const Case& c : cases) {
    TProductVersion l(c.left), r(c.right);
    SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
    // Each case checks <, <= and == in both directions, so the operators must agree with one
    // another.
    EXPECT_EQ(c.order == Order::Less, l < r);
    EXPECT_EQ(c.order == Order::Greater, r < l);
    EXPECT_EQ(c.order != Order::Greater, l <= r);
    EXPECT_EQ(c.order != Order::Less, r <= l);
    EXPECT_EQ(c.order == Order::Equal, l == r);
  }
}

} // namespace
