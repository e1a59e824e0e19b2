/*
 * Tests Metadata, a record that maps four-character key codes to a variant holding either an
 * integer set or a string set. It exercises the add, set, remove and erase calls and the ordering
 * of value sets. Looking up an absent or differently typed key returns one shared empty set rather
 * than throwing, and a key disappears once its last value is removed. Writing a value of the wrong
 * type to an existing key aborts, which the death test checks against the assertion report.
 */
#include "quorvan/vesk_library/Metadata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace quorvan::vesk_library;
using Integers = std::set<std::int64_t>;
using Strings = std::set<std::string>;

// Takes exactly four characters plus the terminator and packs them big-endian.
std::uint32_t code(const char (&text)[5]) {
  return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
         std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint8_t(text[3]);
}

// A value set whose last assignment threw: the variant is left valueless.
MetadataValues valueless() {
  // The conversion throws while emplace builds the new set, after the old string set is already
  // destroyed, so the variant is left valueless by exception.
  struct Throws {
    operator Integers() const { throw std::runtime_error("no set"); }
  };
  MetadataValues values(Strings{"x"});
  try {
    values.emplace<Integers>(Throws{});
  } catch (const std::runtime_error&) {
  }
  return values;
}

TEST(MetadataRecord, ValuesOfAbsentOrOtherTypedKeysAreTheSharedEmptySet) {
  Metadata record;
  EXPECT_TRUE(record.values<std::string>(code("DvId")).empty());
  record.addValue<std::int64_t>(code("DvId"), 3);
  const Strings* otherType = nullptr;
  // Reading a key as the other type neither throws nor aborts.
  EXPECT_NO_THROW(otherType = &record.values<std::string>(code("DvId")));
  EXPECT_TRUE(otherType->empty());
  // The empty set has the same address as an absent key's set, even one from another record, so
  // all empty results are one shared object.
  EXPECT_EQ(otherType, &record.values<std::string>(code("titl")));
  EXPECT_EQ(&record.values<std::int64_t>(code("FoBt")),
            &Metadata().values<std::int64_t>(code("ZlPI")));
  EXPECT_EQ(record.values<std::int64_t>(code("DvId")), Integers{3});
}

TEST(MetadataRecord, StringValueOrTakesTheSmallestOrTheFallback) {
  Metadata record;
  // The string set is ordered, so "a" comes first and is what stringValueOr returns; a missing key
  // or an integer key gives the fallback.
  record.addValue<std::string>(code("Keyw"), "b");
  record.addValue<std::string>(code("Keyw"), "a");
  record.addValue<std::int64_t>(code("FoBt"), 1);
  EXPECT_EQ(record.stringValueOr(code("Keyw"), "none"), "a");
  EXPECT_EQ(record.stringValueOr(code("titl"), "none"), "none");
  EXPECT_EQ(record.stringValueOr(code("FoBt"), "none"), "none");
}

TEST(MetadataRecord, AddSetAndRemoveKeepTheSetsExact) {
  const std::uint32_t k = code("ZlPI");
  Metadata record;
  record.addValue<std::int64_t>(k, 5);
  // A set holds each value once, so the second 5 adds nothing; setValue then replaces 5 and 6 with
  // just 7.
  record.addValue<std::int64_t>(k, 5);
  EXPECT_EQ(record.values<std::int64_t>(k), Integers{5});
  record.addValue<std::int64_t>(k, 6);
  record.setValue<std::int64_t>(k, 7);
  EXPECT_EQ(record.values<std::int64_t>(k), Integers{7});
  record.setValue<std::string>(code("titl"), "t");
  EXPECT_EQ(record.values<std::string>(code("titl")), Strings{"t"});

  const Metadata before = record;
  // Removing a value that is not there, or from an absent key, leaves the record equal to the
  // copy.
  record.removeValue<std::int64_t>(k, 8);            // missing value
  record.removeValue<std::int64_t>(code("FoBt"), 7); // absent key
  EXPECT_EQ(record, before);
  // Removing the last value erases the key itself, leaving only "titl".
  record.removeValue<std::int64_t>(k, 7); // last value
  EXPECT_EQ(record.mValues.count(k), 0u);
  EXPECT_EQ(record.mValues.size(), 1u);
}

TEST(MetadataRecord, ErasingAnswersWhetherAnythingWent) {
  Metadata record;
  // Each erase call reports whether it removed anything, so on an empty record all three answer
  // false.
  EXPECT_FALSE(record.clear());
  EXPECT_FALSE(record.eraseKey(code("DvId")));
  EXPECT_FALSE(record.eraseTransientKeys());

  record.addValue<std::string>(code("UKey"), "u");
  record.addValue<std::int64_t>(code("PxFD"), 1);
  record.addValue<std::string>(code("DvId"), "d");
  // Codes missing from the registry count as transient, so "abcd" goes along with "DvId", while
  // "UKey" and "PxFD" stay.
  record.addValue<std::string>(code("abcd"), "unknown keys are transient");
  EXPECT_TRUE(record.eraseTransientKeys());
  std::vector<std::uint32_t> kept;
  for (const auto& entry : record.mValues)
    kept.push_back(entry.first);
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{code("PxFD"), code("UKey")}));

  EXPECT_TRUE(record.eraseKey(code("PxFD")));
  // "UKey" is not transient, so nothing is erased and the call answers false.
  EXPECT_FALSE(record.eraseTransientKeys()); // only "UKey" left
  EXPECT_TRUE(record.clear());
  EXPECT_TRUE(record.mValues.empty());
}

TEST(MetadataRecord, MapIteratesInAscendingKeyOrder) {
  // mValues is ordered by each code's numeric value, and uppercase bytes sort below lowercase
  // ones, so "UID " comes before "titl".
  Metadata record;
  record.addValue<std::string>(code("titl"), "t");
  record.addValue<std::string>(code("DvId"), "d");
  record.addValue<std::string>(code("AKey"), "a");
  record.addValue<std::string>(code("UID "), "u");
  std::vector<std::uint32_t> order;
  for (const auto& entry : record.mValues)
    order.push_back(entry.first);
  EXPECT_EQ(order,
            (std::vector<std::uint32_t>{code("AKey"), code("DvId"), code("UID "), code("titl")}));
}

TEST(MetadataRecord, RecordsAreDeepCopies) {
  Metadata original;
  original.addValue<std::string>(code("Keyw"), "a");
  // Adding to the copy leaves the original's set unchanged, so the sets are not shared; the
  // moved-to record keeps both values.
  Metadata copy = original;
  copy.addValue<std::string>(code("Keyw"), "b");
  EXPECT_EQ(original.values<std::string>(code("Keyw")), Strings{"a"});
  Metadata moved = std::move(copy);
  EXPECT_EQ(moved.values<std::string>(code("Keyw")), (Strings{"a", "b"}));
}

TEST(MetadataValuesOrder, ComparesAlternativeThenSets) {
  struct Case {
    const char* label;
    MetadataValues a, b;
    bool less, equal;
  };
  // Sets compare by alternative index first, integers before strings, then element by element.
  // Strings compare bytewise, so "B" < "a". A valueless set comes before any other, and two
  // valueless sets are equal.
  const Case cases[] = {
      {"same integers", Integers{1, 2}, Integers{1, 2}, false, true},
      {"smaller element", Integers{1, 2}, Integers{1, 3}, true, false},
      {"proper prefix", Integers{1}, Integers{1, 2}, true, false},
      {"empty first", Integers{}, Integers{-5}, true, false},
      {"integers before strings", Integers{9}, Strings{"a"}, true, false},
      {"strings bytewise", Strings{"B"}, Strings{"a"}, true, false},
      {"valueless first", valueless(), Integers{}, true, false},
      {"two valueless", valueless(), valueless(), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_FALSE(c.b < c.a && c.less);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
  // metadataValueType gives the alternative index, 0 or 1, and 0xFFFFFFFF for a valueless set.
  EXPECT_EQ(metadataValueType(Integers{}), 0u);
  EXPECT_EQ(metadataValueType(Strings{}), 1u);
  EXPECT_EQ(metadataValueType(valueless()), 0xFFFFFFFFu);
}

using MetadataRecordDeathTest = ::testing::Test;

TEST_F(MetadataRecordDeathTest, WrongValueTypeAbortsWithItsReport) {
  // The pattern is a regular expression, hence the escaped parentheses. Each mutator appends its
  // own source location, which shows that add, set and remove each check the stored type
  // separately.
  const std::string expression =
      "ASSERT 'estd::holds_alternative<std::set<T>>\\(iKey->second\\)': expression "
      "failed in file 'shared/vesk-library/include/quorvan/vesk_library/Metadata:";
  Metadata record;
  record.addValue<std::string>(code("DvId"), "d");
  EXPECT_DEATH(record.addValue<std::int64_t>(code("DvId"), 1), expression + "74'");
  EXPECT_DEATH(record.setValue<std::int64_t>(code("DvId"), 1), expression + "140'");
  EXPECT_DEATH(record.removeValue<std::int64_t>(code("DvId"), 1), expression + "204'");
}

} // namespace
