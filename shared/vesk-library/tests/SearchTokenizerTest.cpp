#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include "SqliteConnection.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each token as "text start end position".
std::vector<std::string> tokenize(const char* input, int bytes) {
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_tokenizer* tokenizer = nullptr;
  EXPECT_EQ(module->xCreate(0, nullptr, &tokenizer), SQLITE_OK);
  sqlite3_tokenizer_cursor* cursor = nullptr;
  EXPECT_EQ(module->xOpen(tokenizer, input, bytes, &cursor), SQLITE_OK);
  std::vector<std::string> tokens;
  const char* token = nullptr;
  int size = 0, start = 0, end = 0, position = 0;
  int rc;
  while ((rc = module->xNext(cursor, &token, &size, &start, &end, &position)) == SQLITE_OK)
    tokens.push_back(std::string(token, size) + " " + std::to_string(start) + " " +
                     std::to_string(end) + " " + std::to_string(position));
  EXPECT_EQ(rc, SQLITE_DONE);
  EXPECT_EQ(module->xNext(cursor, &token, &size, &start, &end, &position), SQLITE_DONE);
  EXPECT_EQ(module->xClose(cursor), SQLITE_OK);
  EXPECT_EQ(module->xDestroy(tokenizer), SQLITE_OK);
  return tokens;
}

std::vector<std::string> tokenize(const std::string& input) {
  return tokenize(input.data(), static_cast<int>(input.size()));
}

using Tokens = std::vector<std::string>;

TEST(SearchTokenizer, CutsRunsIntoPiecesAndRests) {
  struct Case {
    std::string input;
    Tokens expected;
  };
  const Case cases[] = {
      {"FooBarBaz", {"foo 0 3 0", "foobarbaz 0 9 1", "bar 3 6 2", "barbaz 3 9 3", "baz 6 9 4"}},
      {"C#", {"c 0 1 0", "cC 0 2 1", "C 1 2 2"}},
      {"a#b", {"a 0 1 0", "aCb 0 3 1", "C 1 2 2", "Cb 1 3 3", "b 2 3 4"}},
      {"Piano_Loop-01", {"piano 0 5 0", "loop 6 10 1", "01 11 13 2"}},
      {"V8Engine", {"v8engine 0 8 0"}},
      {"FooBAR", {"foobar 0 6 0"}},
      {"FooBar", {"foo 0 3 0", "foobar 0 6 1", "bar 3 6 2"}},
      {"abc123", {"abc 0 3 0", "abc123 0 6 1", "123 3 6 2"}},
      {"12a", {"12 0 2 0", "12a 0 3 1", "a 2 3 2"}},
      {"mk2", {"mk2 0 3 0"}},
      {"x1y2", {"x1y2 0 4 0"}},
      {"CAF\xc3\x89", {"caf\xc3\x89 0 5 0"}},
      {"\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97",
       {"\xe4\xb8\xad 0 3 0", "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 0 9 1", "\xe6\x96\x87 3 6 2",
        "\xe6\x96\x87\xe5\xad\x97 3 9 3", "\xe5\xad\x97 6 9 4"}},
      {"", {}},
      {"-_.", {}},
      {" \t[Foo] @x ", {"foo 3 6 0", "` 8 9 1", "`x 8 10 2", "x 9 10 3"}},
      {std::string("a\0b", 3), {"a 0 1 0", "b 2 3 1"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tokenize(c.input), c.expected) << c.input;
}

TEST(SearchTokenizer, LengthForms) {
  EXPECT_EQ(tokenize("Foo Bar", -1), (Tokens{"foo 0 3 0", "bar 4 7 1"}));
  EXPECT_EQ(tokenize(nullptr, 5), Tokens{});
  EXPECT_EQ(tokenize(nullptr, -1), Tokens{});
  EXPECT_EQ(tokenize("FooBar", 3), Tokens{"foo 0 3 0"});
}

TEST(SearchTokenizer, LongTokensGrowTheBuffer) {
  const std::string word(5000, 'A');
  const std::string input = "x " + word + " " + word.substr(0, 10);
  const Tokens tokens = tokenize(input);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[1], std::string(5000, 'a') + " 2 5002 1");
  EXPECT_EQ(tokens[2], std::string(10, 'a') + " 5003 5013 2");
}

// SQLite's allocator, swapped for one that fails on demand while alive.
class FailingAllocator {
public:
  FailingAllocator() {
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_GETMALLOC, &sOriginal);
    sqlite3_mem_methods failing = sOriginal;
    failing.xMalloc = [](int size) { return sFail ? nullptr : sOriginal.xMalloc(size); };
    failing.xRealloc = [](void* p, int size) {
      return sFail ? nullptr : sOriginal.xRealloc(p, size);
    };
    sqlite3_config(SQLITE_CONFIG_MALLOC, &failing);
    sqlite3_initialize();
  }
  ~FailingAllocator() {
    sFail = false;
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_MALLOC, &sOriginal);
    sqlite3_initialize();
  }
  void fail(bool on) { sFail = on; }

private:
  static inline sqlite3_mem_methods sOriginal{};
  static inline bool sFail = false;
};

TEST(SearchTokenizer, AllocationFailuresAnswerNoMem) {
  FailingAllocator allocator;
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_tokenizer* tokenizer = nullptr;
  allocator.fail(true);
  EXPECT_EQ(module->xCreate(0, nullptr, &tokenizer), SQLITE_NOMEM);
  allocator.fail(false);
  ASSERT_EQ(module->xCreate(0, nullptr, &tokenizer), SQLITE_OK);

  sqlite3_tokenizer_cursor* cursor = nullptr;
  allocator.fail(true);
  EXPECT_EQ(module->xOpen(tokenizer, "Foo", 3, &cursor), SQLITE_NOMEM);
  allocator.fail(false);
  ASSERT_EQ(module->xOpen(tokenizer, "Foo", 3, &cursor), SQLITE_OK);

  const char* token;
  int size, start, end, position;
  allocator.fail(true);
  EXPECT_EQ(module->xNext(cursor, &token, &size, &start, &end, &position), SQLITE_NOMEM);
  allocator.fail(false);
  EXPECT_EQ(module->xClose(cursor), SQLITE_OK);
  EXPECT_EQ(module->xDestroy(tokenizer), SQLITE_OK);
}

class SearchTokenizerInSqlite : public ::testing::Test {
protected:
  void SetUp() override { mDb.registerLibrary(); }
  vesktest::SqliteConnection mDb;
};

TEST_F(SearchTokenizerInSqlite, Fts3TokenizeGivesTheTokens) {
  mDb.exec("CREATE VIRTUAL TABLE tok USING fts3tokenize(QuorvanTokenizer)");
  EXPECT_EQ(mDb.rows("SELECT token, start, \"end\", position FROM tok WHERE input = 'FooBarBaz'"),
            (Tokens{"foo 0 3 0", "foobarbaz 0 9 1", "bar 3 6 2", "barbaz 3 9 3", "baz 6 9 4"}));
}

TEST_F(SearchTokenizerInSqlite, SearchTableMatchesWordsPiecesAndPrefixes) {
  mDb.exec("CREATE VIRTUAL TABLE search_aggregation USING fts4 (sys, tags, "
           "tokenize=QuorvanTokenizer, prefix=\"2,4,6\")");
  mDb.exec("INSERT INTO search_aggregation (rowid, sys, tags) VALUES "
           "(1, 'FooBarBaz Loop', ''), (2, 'Piano_Loop-01', 'Keys'), (3, 'V8Engine', ''), "
           "(4, 'C# Minor', 'abc123')");
  struct Case {
    const char* pattern;
    Tokens rows;
  };
  const Case cases[] = {
      {"bar", {"1"}},      {"BarBaz", {"1"}},    {"loop", {"1", "2"}}, {"engine", {}},
      {"v8engine", {"3"}}, {"pi*", {"2"}},       {"fo*", {"1"}},       {"C#", {"4"}},
      {"keys", {}},        {"lo* piano", {"2"}}, {"01", {"2"}},        {"123", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mDb.rows(std::string("SELECT rowid FROM search_aggregation WHERE sys MATCH '") +
                       c.pattern + "' ORDER BY rowid"),
              c.rows)
        << c.pattern;
  EXPECT_EQ(mDb.rows("SELECT rowid FROM search_aggregation WHERE search_aggregation MATCH "
                     "'123'"),
            Tokens{"4"});
}

} // namespace
