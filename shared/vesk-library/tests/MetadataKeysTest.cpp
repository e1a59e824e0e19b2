/*
 * Tests the metadata key registry that metadataKeys() returns: its built-in table, lookups by code
 * and by name, and the replacement slot that tests can fill and reset. Codes come from the helper
 * below, which packs characters big-endian, so "UID " becomes 0x55494420 = 1430864928. Every
 * failed lookup returns one default row. The first test checks that concurrent first calls build
 * the registry and the shared empty value sets only once.
 */
#include "quorvan/vesk_library/MetadataKeys.h"
#include "quorvan/vesk_library/Metadata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorvan::vesk_library;

// Shifts in one byte per character, so four bytes fill the value exactly, and a trailing NUL gives
// a different code from a trailing space.
std::uint32_t code(std::string_view text) {
  std::uint32_t value = 0;
  for (char c : text)
    value = value << 8 | static_cast<std::uint8_t>(c);
  return value;
}

// Runs first in its own process under ctest, so both statics are built here.
TEST(MetadataKeysFirstUse, ConcurrentCallersShareOneRegistryAndOneEmptySet) {
  // Eight threads race on first use; equal addresses afterwards show that every caller got the
  // same registry and the same empty sets from a default Metadata.
  constexpr int kThreads = 8;
  std::vector<const MetadataKeyRegistry*> registries(kThreads);
  std::vector<const std::set<std::int64_t>*> integers(kThreads);
  std::vector<const std::set<std::string>*> strings(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      registries[t] = &metadataKeys();
      const Metadata record;
      integers[t] = &record.values<std::int64_t>(code("DvId"));
      strings[t] = &record.values<std::string>(code("DvId"));
    });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(registries[t], registries[0]);
    EXPECT_EQ(integers[t], integers[0]);
    EXPECT_EQ(strings[t], strings[0]);
  }
  EXPECT_EQ(registries[0]->keys().size(), 57u);
}

TEST(MetadataKeys, TableHasTheListedShape) {
  const std::vector<MetadataKey>& keys = metadataKeys().keys();
  ASSERT_EQ(keys.size(), 57u);
  int integers = 0, multiValued = 0;
  std::set<std::uint32_t> ids;
  std::set<std::string> names, kept;
  // Each row must be found again by its own id and by its own name, which shows that ids and names
  // are unique and that both indexes point into the table itself.
  for (const MetadataKey& key : keys) {
    integers += key.mType == kMetadataIntegerType;
    multiValued += key.mIsMultiValued;
    EXPECT_TRUE(key.mType == kMetadataIntegerType || key.mType == kMetadataStringType);
    ids.insert(key.mId);
    names.insert(key.mName);
    if (!key.mIsTransient)
      kept.insert(key.mName);
    EXPECT_EQ(&metadataKeys().keyForId(key.mId), &key) << key.mName;
    EXPECT_EQ(&metadataKeys().keyForName(key.mName), &key) << key.mName;
  }
  EXPECT_EQ(integers, 17);
  EXPECT_EQ(multiValued, 19);
  EXPECT_EQ(ids.size(), 57u);
  EXPECT_EQ(names.size(), 57u);
  // Only these four rows are non-transient; every other key is transient.
  EXPECT_EQ(kept, (std::set<std::string>{"vrtfldcfg-keyword", "is-plugin-force-dpi", "user-keyword",
                                         "virtual-folder-import"}));
  // Table order, not alphabetical.
  EXPECT_EQ(keys.front().mName, "qvn-factory-sample");
  EXPECT_EQ(keys[7].mName, "vrtfldcfg-keyword");
  EXPECT_EQ(keys[50].mId, code("UID "));
  EXPECT_EQ(keys.back().mName, "year");
}

TEST(MetadataKeys, LookUpsAnswerTheRowOrTheDefault) {
  struct Case {
    const char* label;
    const MetadataKey& key;
    std::string name;
    std::uint32_t id;
    std::uint32_t type;
    bool multiValued;
    bool transient;
  };
  const MetadataKeyRegistry& keys = metadataKeys();
  const std::string uidWithNul("UID\0", 4);
  // The default row has an empty name, kNoMetadataKey as its id, type 1, a single value and the
  // transient flag. It answers unknown codes, kNoMetadataKey itself, names that differ in case,
  // the empty name and names with an embedded NUL.
  const Case cases[] = {
      {"DvId", keys.keyForId(code("DvId")), "device-id", code("DvId"), 1, false, true},
      {"----", keys.keyForId(kNoMetadataKey), "", kNoMetadataKey, 1, false, true},
      {"abcd", keys.keyForId(code("abcd")), "", kNoMetadataKey, 1, false, true},
      {"UID with NUL", keys.keyForId(code(uidWithNul)), "", kNoMetadataKey, 1, false, true},
      {"UID ", keys.keyForId(code("UID ")), "uid", code("UID "), 1, false, true},
      {"user-keyword", keys.keyForName("user-keyword"), "user-keyword", code("UKey"), 1, true,
       false},
      {"User-Keyword", keys.keyForName("User-Keyword"), "", kNoMetadataKey, 1, false, true},
      {"empty name", keys.keyForName(""), "", kNoMetadataKey, 1, false, true},
      {"name with NUL", keys.keyForName(std::string("uid\0", 4)), "", kNoMetadataKey, 1, false,
       true},
      {"FoBt", keys.keyForName("builtin-content"), "builtin-content", code("FoBt"), 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.key.mName, c.name);
    EXPECT_EQ(c.key.mId, c.id);
    EXPECT_EQ(c.key.mType, c.type);
    EXPECT_EQ(c.key.mIsMultiValued, c.multiValued);
    EXPECT_EQ(c.key.mIsTransient, c.transient);
  }
}

TEST(MetadataKeys, ReplacementAnswersUntilReset) {
  const MetadataKeyRegistry* builtIn = &metadataKeys();
  EXPECT_EQ(&metadataKeys(), builtIn);
  resetMetadataKeysReplacement(); // empty slot: nothing happens
  EXPECT_EQ(&metadataKeys(), builtIn);

  // The two rows share one code, and the lookup by id keeps the first. Codes missing from the
  // replacement table get the default row, even when the built-in table knows them.
  setMetadataKeysReplacement(std::make_unique<MetadataKeyRegistry>(std::vector<MetadataKey>{
      {"only", code("only"), 0, true, false}, {"again", code("only"), 1, false, true}}));
  const MetadataKeyRegistry& replacement = metadataKeys();
  EXPECT_NE(&replacement, builtIn);
  EXPECT_EQ(replacement.keyForId(code("only")).mName, "only"); // first row wins
  EXPECT_EQ(replacement.keyForId(code("DvId")).mId, kNoMetadataKey);

  // Resetting restores the built-in registry, so tests that run after this one see the built-in
  // table again.
  resetMetadataKeysReplacement();
  EXPECT_EQ(&metadataKeys(), builtIn);
  EXPECT_EQ(metadataKeys().keyForId(code("DvId")).mName, "device-id");
}

} // namespace
