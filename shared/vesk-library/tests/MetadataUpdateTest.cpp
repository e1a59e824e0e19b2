/*
 * Checks how a MetadataUpdate is built, applied and computed. The builder calls add, remove,
 * deleteAllFor, deleteAllTransient and deleteAll merge into one sorted list of MetadataChange
 * values, which the tests read back as text through printMetadataChange. applyMetadataUpdate runs
 * that list in order against a Metadata record. diffMetadata produces the list that turns one
 * record into another, so each diff is also checked by applying it. Further tests pin the printed
 * form of each change kind and the aborts that broken preconditions produce.
 */
#include "quorvan/vesk_library/Metadata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quorvan::vesk_library;
using Integers = std::set<std::int64_t>;
using Strings = std::set<std::string>;

// Packs the four characters of a key literal big-endian, casting each through std::uint8_t so
// bytes from 0x80 up do not sign-extend; 'DvId' gives 0x44764964, the number the expected texts
// print. The array bound of 5 accepts only a four-character literal plus its terminator.
std::uint32_t code(const char (&text)[5]) {
  return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
         std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint8_t(text[3]);
}

const std::uint32_t kDvId = code("DvId"); // single-valued, transient, string
const std::uint32_t kKeyw = code("Keyw"); // multi-valued, transient, string
const std::uint32_t kUKey = code("UKey"); // multi-valued, kept, string
const std::uint32_t kZlPI = code("ZlPI"); // multi-valued, transient, integer
const std::uint32_t kFoBt = code("FoBt"); // single-valued, transient, integer

// Renders the changes in list order joined by '; ', so an expected string states both the merged
// changes and their order; an update with no changes gives an empty string.
std::string text(const MetadataUpdate& update) {
  std::ostringstream os;
  const char* separator = "";
  for (const MetadataChange& change : update.mChanges) {
    os << separator;
    printMetadataChange(os, change);
    separator = "; ";
  }
  return os.str();
}

// Each case builds an update through the builder calls alone and compares the printed list; where
// a label says one change covers another, the covered one is expected to be left out of the list.
TEST(MetadataUpdateBuilding, ChangesMergeAndCoverEachOther) {
  struct Case {
    const char* label;
    std::function<void(MetadataUpdate&)> build;
    const char* expected;
  };
  const Case cases[] = {
      {"additions merge",
       [](MetadataUpdate& u) {
         // Both values land in the one addition for the key, printed as a bracketed set.
         u.add<std::int64_t>(kZlPI, 1);
         u.add<std::int64_t>(kZlPI, 2);
       },
       "add [1, 2] to 0x5a6c5049 (ZlPI)"},
      {"an addition covers a later removal",
       [](MetadataUpdate& u) {
         u.add<std::int64_t>(kZlPI, 1);
         // Only the addition is expected to remain; the removal of the value already added is not
         // recorded.
         u.remove<std::int64_t>(kZlPI, 1);
       },
       "add 1 to 0x5a6c5049 (ZlPI)"},
      {"a removal stays before a later addition",
       [](MetadataUpdate& u) {
         // In this order the removal recorded first stays and the addition is still kept, so both
         // print, the deletion ranked before the addition.
         u.remove<std::int64_t>(kZlPI, 1);
         u.add<std::int64_t>(kZlPI, 1);
       },
       "delete 1 from 0x5a6c5049 (ZlPI); add 1 to 0x5a6c5049 (ZlPI)"},
      {"removals of other values are not merged",
       [](MetadataUpdate& u) {
         // The removals of 'b' and 'a' stay separate changes sorted by value, and the repeated
         // removal of 'a' leaves a single change.
         u.remove<std::string>(kKeyw, "b");
         u.remove<std::string>(kKeyw, "a");
         u.remove<std::string>(kKeyw, "a");
       },
       "delete 'a' from 0x4b657977 (Keyw); delete 'b' from 0x4b657977 (Keyw)"},
      {"delete all keeps additions only",
       [](MetadataUpdate& u) {
         // deleteAll drops the deletions recorded before it, the one for DvId and the transient
         // one, while the earlier addition stays; the second deleteAll adds nothing.
         u.add<std::string>(kKeyw, "k");
         u.deleteAllFor(kDvId);
         u.deleteAllTransient();
         u.deleteAll();
         u.deleteAll();
       },
       "delete all; add 'k' to 0x4b657977 (Keyw)"},
      {"delete all covers every later deletion",
       [](MetadataUpdate& u) {
         // After a deleteAll, neither a deleteAllFor nor a value removal is recorded, even on the
         // kept key UKey.
         u.deleteAll();
         u.deleteAllFor(kUKey);
         u.remove<std::string>(kUKey, "u");
       },
       "delete all"},
      {"delete all does not cover delete all transient",
       [](MetadataUpdate& u) {
         // A later deleteAllTransient is still recorded beside deleteAll and ranked after it.
         u.deleteAll();
         u.deleteAllTransient();
       },
       "delete all; delete all transient keys"},
      {"delete all transient covers transient keys only",
       [](MetadataUpdate& u) {
         // deleteAllTransient absorbs the later deletions on DvId, Keyw and the unknown key; the
         // deleteAllFor on the kept UKey stays and in turn absorbs the removal of 'u'.
         u.deleteAllTransient();
         u.deleteAllFor(kDvId);
         u.remove<std::string>(kKeyw, "k");
         u.deleteAllFor(kUKey);
         u.remove<std::string>(kUKey, "u");
         u.deleteAllFor(code("abcd")); // unknown keys count as transient
       },
       "delete all transient keys; delete all for 0x554b6579 (UKey)"},
      {"delete all transient drops transient deletions, keeps the rest",
       [](MetadataUpdate& u) {
         // Here the transient deletions come first and deleteAllTransient takes them out of the
         // list afterwards; the removal on UKey and the addition to DvId survive, and the repeated
         // deleteAllTransient appears once.
         u.deleteAllFor(kDvId);
         u.remove<std::string>(kKeyw, "k");
         u.remove<std::string>(kUKey, "u");
         u.add<std::string>(kDvId, "d");
         u.deleteAllTransient();
         u.deleteAllTransient();
       },
       "delete all transient keys; delete 'u' from 0x554b6579 (UKey); "
       "add 'd' to 0x44764964 (DvId)"},
      {"delete all for replaces value deletions and stays once",
       [](MetadataUpdate& u) {
         // deleteAllFor on Keyw replaces the earlier removal of 'a', appears once despite the
         // second call, and absorbs the later removal of 'c'; the removal on DvId and the addition
         // of 'b' are untouched.
         u.remove<std::string>(kKeyw, "a");
         u.remove<std::string>(kDvId, "d");
         u.add<std::string>(kKeyw, "b");
         u.deleteAllFor(kKeyw);
         u.deleteAllFor(kKeyw);
         u.remove<std::string>(kKeyw, "c");
       },
       "delete all for 0x4b657977 (Keyw); delete 'd' from 0x44764964 (DvId); "
       "add 'b' to 0x4b657977 (Keyw)"},
      {"ranks and keys order the list",
       [](MetadataUpdate& u) {
         // The FoBt removal falls under deleteAllTransient and the UKey and DvId deletions under
         // deleteAll, leaving deleteAll and the two additions, sorted by key code: DvId at
         // 0x44764964 before Keyw at 0x4b657977.
         u.add<std::string>(kKeyw, "k");
         u.add<std::string>(kDvId, "d");
         u.remove<std::int64_t>(kFoBt, 1);
         u.deleteAllFor(kUKey);
         u.deleteAllFor(kDvId);
         u.deleteAllTransient();
         u.deleteAll();
       },
       "delete all; add 'd' to 0x44764964 (DvId); add 'k' to 0x4b657977 (Keyw)"},
      {"ranks without a delete all",
       [](MetadataUpdate& u) {
         // Without a whole-record deletion the ranks show: per-key deletions first, sorted by key
         // code, then value deletions, then additions.
         u.add<std::string>(kKeyw, "k");
         u.remove<std::int64_t>(kFoBt, 1);
         u.deleteAllFor(kUKey);
         u.deleteAllFor(kDvId);
       },
       "delete all for 0x44764964 (DvId); delete all for 0x554b6579 (UKey); "
       "delete 1 from 0x466f4274 (FoBt); add 'k' to 0x4b657977 (Keyw)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MetadataUpdate update;
    c.build(update);
    EXPECT_EQ(text(update), c.expected);
    // The builder keeps mChanges sorted under MetadataChange's own ordering, which is the order
    // the expected strings spell out.
    EXPECT_TRUE(std::is_sorted(update.mChanges.begin(), update.mChanges.end()));
  }
}

// Unlike the aborts in the death test below, removing a string from a key whose pending removal
// holds integers throws from the builder.
TEST(MetadataUpdateBuilding, RemovalAgainstADeletionOfTheOtherTypeThrows) {
  MetadataUpdate update;
  update.remove<std::int64_t>(kFoBt, 1);
  EXPECT_THROW(update.remove<std::string>(kFoBt, "x"), quorvan::estd::bad_variant_access);
}

// Runs fill on an empty record and then sets the file type and version, which default to
// kNoFileType and 0.
Metadata record(std::function<void(Metadata&)> fill, std::uint32_t fileType = kNoFileType,
                std::uint32_t version = 0) {
  Metadata result;
  fill(result);
  result.mFileType = fileType;
  result.mVersion = version;
  return result;
}

// Each case applies the built update to its before record and compares the whole result, file type
// and version included.
TEST(MetadataUpdateApplying, ChangesApplyInListOrder) {
  struct Case {
    const char* label;
    Metadata before;
    std::function<void(MetadataUpdate&)> build;
    Metadata after;
  };
  const Case cases[] = {
      {"single-valued key keeps the largest added value",
       record([](Metadata& m) { m.addValue<std::string>(kDvId, "a"); }),
       [](MetadataUpdate& u) {
         // The existing 'a' is deleted first; of the two values then added to the single-valued
         // DvId, the record keeps 'y', the larger.
         u.deleteAllFor(kDvId);
         u.add<std::string>(kDvId, "x");
         u.add<std::string>(kDvId, "y");
       },
       record([](Metadata& m) { m.addValue<std::string>(kDvId, "y"); })},
      {"multi-valued key receives every value after the deletion",
       record([](Metadata& m) { m.addValue<std::string>(kKeyw, "a"); }),
       [](MetadataUpdate& u) {
         u.deleteAllFor(kKeyw);
         u.add<std::string>(kKeyw, "x");
         u.add<std::string>(kKeyw, "y");
       },
       record([](Metadata& m) {
         m.addValue<std::string>(kKeyw, "x");
         m.addValue<std::string>(kKeyw, "y");
       })},
      {"value deletions erase an emptied key", record([](Metadata& m) {
         m.addValue<std::int64_t>(kZlPI, 1);
         m.addValue<std::int64_t>(kZlPI, 2);
         m.addValue<std::int64_t>(kFoBt, 1);
       }),
       [](MetadataUpdate& u) {
         // Removing 1 leaves ZlPI holding {2}; removing FoBt's only value erases the key itself;
         // removing the absent 9 changes nothing.
         u.remove<std::int64_t>(kZlPI, 1);
         u.remove<std::int64_t>(kFoBt, 1);
         u.remove<std::int64_t>(kFoBt, 9);
       },
       record([](Metadata& m) { m.addValue<std::int64_t>(kZlPI, 2); })},
      {"delete all transient keeps the four kept keys", record([](Metadata& m) {
         // DvId and the unknown key are dropped as transient, so only UKey survives.
         m.addValue<std::string>(kUKey, "u");
         m.addValue<std::string>(kDvId, "d");
         m.addValue<std::string>(code("abcd"), "unknown");
       }),
       [](MetadataUpdate& u) { u.deleteAllTransient(); },
       record([](Metadata& m) { m.addValue<std::string>(kUKey, "u"); })},
      {"delete all, then additions; version and file type taken",
       record([](Metadata& m) { m.addValue<std::string>(kUKey, "u"); }),
       [](MetadataUpdate& u) {
         // deleteAll clears UKey before the addition is applied; setting mVersion and mFileType on
         // the update makes the result take 8 and the 'fldr' code.
         u.deleteAll();
         u.add<std::int64_t>(kFoBt, 1);
         u.mVersion = 8;
         u.mFileType = code("fldr");
       },
       record([](Metadata& m) { m.addValue<std::int64_t>(kFoBt, 1); }, code("fldr"), 8)},
      {"delete all for an unknown key is allowed",
       record([](Metadata& m) { m.addValue<std::string>(code("abcd"), "x"); }),
       [](MetadataUpdate& u) { u.deleteAllFor(code("abcd")); }, Metadata()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MetadataUpdate update;
    c.build(update);
    EXPECT_EQ(applyMetadataUpdate(c.before, update), c.after);
  }
}

// Neither an update with no changes nor one holding empty additions pushed past the builder alters
// the record: an empty set does not clear the single-valued DvId and does not create Keyw.
TEST(MetadataUpdateApplying, EmptyAddSetAndEmptyUpdateChangeNothing) {
  const Metadata before =
      record([](Metadata& m) { m.addValue<std::string>(kDvId, "a"); }, code("qvs-"), 3);
  MetadataUpdate update;
  EXPECT_EQ(applyMetadataUpdate(before, update), before);
  update.mChanges.push_back(AddChange{kDvId, Strings{}});
  update.mChanges.push_back(AddChange{kKeyw, Strings{}});
  EXPECT_EQ(applyMetadataUpdate(before, update), before);
}

// diffMetadata takes the new record first and the old one second; the test applies the diff to old
// to get next, checks that equal records give an empty update, and runs the diff in the other
// direction too.
TEST(MetadataUpdateDiff, DiffTurnsTheOldRecordIntoTheNew) {
  const Metadata old = record(
      [](Metadata& m) {
        m.addValue<std::string>(kDvId, "a");
        m.addValue<std::string>(kKeyw, "k1");
        m.addValue<std::string>(kKeyw, "k2");
        m.addValue<std::int64_t>(kZlPI, 1);
        m.addValue<std::string>(kUKey, "gone");
      },
      code("qvs-"), 1);
  const Metadata next = record(
      [](Metadata& m) {
        m.addValue<std::string>(kDvId, "b");
        m.addValue<std::string>(kKeyw, "k2");
        m.addValue<std::string>(kKeyw, "k3");
        m.addValue<std::int64_t>(kZlPI, 1);
        m.addValue<std::int64_t>(kFoBt, 1);
      },
      code("qvc-"), 2);
  const MetadataUpdate diff = diffMetadata(next, old);
  // The diff takes the version and file type of the new record.
  EXPECT_EQ(diff.mVersion, 2u);
  EXPECT_EQ(diff.mFileType, code("qvc-"));
  // UKey, absent from next, gets a deleteAllFor; DvId's change from 'a' to 'b' becomes a removal
  // plus an addition; Keyw keeps k2, so only k1 is removed and k3 added; the unchanged ZlPI gives
  // no change.
  EXPECT_EQ(text(diff), "delete all for 0x554b6579 (UKey); delete 'a' from 0x44764964 (DvId); "
                        "delete 'k1' from 0x4b657977 (Keyw); add 'b' to 0x44764964 (DvId); "
                        "add 1 to 0x466f4274 (FoBt); add 'k3' to 0x4b657977 (Keyw)");
  EXPECT_EQ(applyMetadataUpdate(old, diff), next);
  EXPECT_EQ(diffMetadata(old, old), MetadataUpdate());
  EXPECT_EQ(applyMetadataUpdate(next, diffMetadata(old, next)), old);
}

TEST(MetadataUpdateDiff, EmptiedOrOtherTypedKeysAreDeletedAndNoFileTypeIsKept) {
  const Metadata old = record(
      [](Metadata& m) {
        m.addValue<std::string>(kDvId, "a");
        m.addValue<std::string>(kKeyw, "k");
      },
      code("qvs-"));
  Metadata next;
  // An empty set for DvId and an integer set for the string key Keyw each yield a deleteAllFor,
  // and the integer value is not added.
  next.mValues.emplace(kDvId, Strings{});
  next.mValues.emplace(kKeyw, Integers{1});
  const MetadataUpdate diff = diffMetadata(next, old);
  // next keeps the default file type and version 0, the diff carries neither, and applying it
  // leaves old's file type in place.
  EXPECT_FALSE(diff.mFileType.has_value());
  EXPECT_FALSE(diff.mVersion.has_value());
  EXPECT_EQ(text(diff), "delete all for 0x44764964 (DvId); delete all for 0x4b657977 (Keyw)");
  EXPECT_EQ(applyMetadataUpdate(old, diff).mFileType, code("qvs-"));
}

// Pins the printed form: a one-element set prints bare and other sets in brackets, strings are
// quoted, and a key prints as its zero-padded hex code followed by its four characters, with bytes
// outside printable ASCII shown as spaces.
TEST(MetadataChangeText, FormsOfKeysSetsAndChanges) {
  struct Case {
    MetadataChange change;
    const char* expected;
  };
  const Case cases[] = {
      {AddChange{kZlPI, Integers{-3}}, "add -3 to 0x5a6c5049 (ZlPI)"},
      {AddChange{kZlPI, Integers{}}, "add [] to 0x5a6c5049 (ZlPI)"},
      {AddChange{kKeyw, Strings{}}, "add [] to 0x4b657977 (Keyw)"},
      {AddChange{code("UID "), Strings{"u"}}, "add 'u' to 0x55494420 (UID )"},
      {DeleteAllForChange{0x01FF4180u}, "delete all for 0x01ff4180 (  A )"},
      {DeleteValuesChange{kKeyw, Strings{"a", "b"}}, "delete ['a', 'b'] from 0x4b657977 (Keyw)"},
      {DeleteValuesChange{kZlPI, Integers{10, 255}}, "delete [10, 255] from 0x5a6c5049 (ZlPI)"},
      {DeleteAllChange{}, "delete all"},
      {DeleteAllTransientChange{}, "delete all transient keys"},
  };
  for (const Case& c : cases) {
    std::ostringstream os;
    os << c.change;
    EXPECT_EQ(os.str(), c.expected);
  }
  std::ostringstream os;
  // printMetadataChange writes the given prefix first and adds no separator after the change, so
  // the key text follows directly.
  printMetadataChange(os, DeleteAllChange{}, "- ");
  os << MetadataKeyText{kDvId} << ' ' << 255;
  EXPECT_EQ(os.str(), "- delete all0x44764964 (DvId) ff"); // base and fill stay
}

using MetadataUpdateDeathTest = ::testing::Test;

// Each check matches the abort report as a regular expression, hence the escaped parentheses; the
// expected reports name the assertion and its place in the library sources.
TEST_F(MetadataUpdateDeathTest, BrokenPreconditionsAbortWithTheirReports) {
  const std::string source = "shared/vesk-library/src/Metadata:";
  // Pushes the change straight into mChanges, skipping the builder, so applyMetadataUpdate itself
  // meets the unknown key or the mismatched value type.
  auto apply = [](MetadataChange change) {
    MetadataUpdate update;
    update.mChanges.push_back(std::move(change));
    applyMetadataUpdate(Metadata(), update);
  };
  // An addition or a value deletion on an unknown key aborts, whereas the deleteAllFor on an
  // unknown key applied earlier is accepted.
  EXPECT_DEATH(apply(AddChange{code("abcd"), Strings{"x"}}),
               "ASSERT 'key': expression failed in file '" + source + "543'");
  EXPECT_DEATH(apply(AddChange{kDvId, Integers{1}}),
               "ASSERT 'key.mType == metadataValueType\\(addChange.mValues\\)': expression "
               "failed in file '" +
                   source + "544'");
  EXPECT_DEATH(apply(DeleteValuesChange{code("abcd"), Strings{"x"}}),
               "ASSERT 'key': expression failed in file '" + source + "562'");
  EXPECT_DEATH(apply(DeleteValuesChange{kFoBt, Strings{"x"}}),
               "ASSERT 'key.mType == metadataValueType\\(valChange.mValues\\)': expression "
               "failed in file '" +
                   source + "563'");
  // The builder asserts when an integer is added to a key whose pending addition holds strings.
  MetadataUpdate update;
  update.add<std::string>(kDvId, "x");
  EXPECT_DEATH(update.add<std::int64_t>(kDvId, 1),
               "ASSERT 'estd::holds_alternative<std::set<T>>\\(pChange->mValues\\)': expression "
               "failed in file 'shared/vesk-library/include/quorvan/vesk_library/Metadata:497'");
}

} // namespace
