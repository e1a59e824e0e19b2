/*
 * Tests the library's FTS tokenizer through its sqlite3_tokenizer_module entry points, which
 * moduleTokens calls in the order xCreate, xOpen, xNext until SQLITE_DONE, xClose, xDestroy. Fixed
 * cases pin the tokens for typical names. A generated corpus compares each text with
 * tokenizertest::referenceTokens and hashes the reference stream. Further tests cover several
 * cursors on one tokenizer and allocation failures. The last tests register the library on an
 * SQLite connection and query the tokenizer through fts3tokenize and an FTS4 table.
 */
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include "ReferenceTokenizer.h"
#include "SqliteConnection.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tokenizertest::Token;

// Collects the tokens as Token values, copying each token's bytes into a std::string as soon as
// xNext returns; the extra xNext after SQLITE_DONE checks that an exhausted cursor keeps answering
// SQLITE_DONE, which the interleaving test below relies on.
std::vector<Token> moduleTokens(const char* input, int bytes) {
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_tokenizer* tokenizer = nullptr;
  EXPECT_EQ(module->xCreate(0, nullptr, &tokenizer), SQLITE_OK);
  sqlite3_tokenizer_cursor* cursor = nullptr;
  EXPECT_EQ(module->xOpen(tokenizer, input, bytes, &cursor), SQLITE_OK);
  std::vector<Token> tokens;
  const char* token = nullptr;
  int size = 0, start = 0, end = 0, position = 0;
  int rc;
  while ((rc = module->xNext(cursor, &token, &size, &start, &end, &position)) == SQLITE_OK)
    tokens.push_back({std::string(token, size), start, end, position});
  EXPECT_EQ(rc, SQLITE_DONE);
  EXPECT_EQ(module->xNext(cursor, &token, &size, &start, &end, &position), SQLITE_DONE);
  EXPECT_EQ(module->xClose(cursor), SQLITE_OK);
  EXPECT_EQ(module->xDestroy(tokenizer), SQLITE_OK);
  return tokens;
}

// Each token as "text start end position".
std::vector<std::string> tokenize(const char* input, int bytes) {
  std::vector<std::string> described;
  for (const Token& token : moduleTokens(input, bytes))
    described.push_back(token.text + " " + std::to_string(token.start) + " " +
                        std::to_string(token.end) + " " + std::to_string(token.position));
  return described;
}

std::vector<std::string> tokenize(const std::string& input) {
  return tokenize(input.data(), static_cast<int>(input.size()));
}

using Tokens = std::vector<std::string>;

// Each expected token is its text, start and end byte offsets, and position. A run of word bytes
// is cut into pieces, and after each piece but the last the rest of the run is emitted too, so
// 'FooBarBaz' gives foo, foobarbaz, bar, barbaz and baz at positions 0 to 4.
TEST(SearchTokenizer, CutsRunsIntoPiecesAndRests) {
  struct Case {
    std::string input;
    Tokens expected;
  };
  // '#' counts as upper case and is lowered by adding 0x20, so 'C#' yields 'cC', and '@' gives
  // '`'. A lone digit joins its neighbours ('V8Engine', 'mk2'), a camel split needs a capital
  // between lower-case letters ('FooBAR' stays whole), and two or more digits split from letters
  // ('abc123', '12a'). '_', '-', '.', brackets, spaces and NUL end a run.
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

// A length of -1 reads up to the terminating NUL, a null input yields no tokens whatever the
// length, and a length of 3 cuts 'FooBar' down to its first piece.
TEST(SearchTokenizer, LengthForms) {
  EXPECT_EQ(tokenize("Foo Bar", -1), (Tokens{"foo 0 3 0", "bar 4 7 1"}));
  EXPECT_EQ(tokenize(nullptr, 5), Tokens{});
  EXPECT_EQ(tokenize(nullptr, -1), Tokens{});
  EXPECT_EQ(tokenize("FooBar", 3), Tokens{"foo 0 3 0"});
}

// The 5000-byte run comes back lowered as one token, and the following 10-byte run still starts at
// offset 5003, so offsets and positions stay right after a token this long.
TEST(SearchTokenizer, LongTokensGrowTheBuffer) {
  const std::string word(5000, 'A');
  const std::string input = "x " + word + " " + word.substr(0, 10);
  const Tokens tokens = tokenize(input);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[1], std::string(5000, 'a') + " 2 5002 1");
  EXPECT_EQ(tokens[2], std::string(10, 'a') + " 5003 5013 2");
}

// Texts that reach every rule and every decoding path: all short strings
// over bytes that stand for each byte class and UTF-8 form, then random texts
// of letters in both cases, digit runs, '@' and '#', separators, letters of
// other scripts, marks, joiners, pictographs, regional indicators, spaces and
// line ends of Unicode, malformed sequences and NUL, some of them longer
// than a name.
std::vector<std::string> generatedCorpus() {
  // Byte alphabet for the exhaustive part: the loop below generates all strings of up to three of
  // these 16 bytes.
  static const char kBytes[] = {'a',  'b',    'Z',    '@',    '#',    '0',    '1',    '-',
                                '\0', '\xC3', '\xA9', '\xE4', '\xB8', '\x80', '\xF0', '\xFF'};
  std::vector<std::string> corpus{""};
  // Extends each string of the previous length by each byte until the newest string has three
  // bytes: 1 + 16 + 256 + 4096 = 4369 texts.
  for (std::size_t from = 0; corpus.back().size() < 3;) {
    const std::size_t to = corpus.size();
    for (std::size_t i = from; i < to; ++i)
      for (char b : kBytes)
        corpus.push_back(corpus[i] + b);
    from = to;
  }
  static const char* const kPieces[] = {"a",
                                        "B",
                                        "Foo",
                                        "BAR",
                                        "x",
                                        "12",
                                        "3",
                                        "@",
                                        "#",
                                        "_",
                                        " ",
                                        "-",
                                        ".",
                                        "'",
                                        "\t",
                                        "\xC3\xA9",
                                        "\xC3\x89",
                                        "\xC3\x9F",
                                        "\xE4\xB8\xAD",
                                        "\xE6\x96\x87",
                                        "\xE3\x82\xA2",
                                        "\xE3\x83\xBC",
                                        "\xE3\x81\xB2",
                                        "\xED\x95\x9C",
                                        "\xE1\x84\x80",
                                        "\xCC\x81",
                                        "\xE2\x80\x8D",
                                        "\xE2\x80\x8B",
                                        "\xC2\xAD",
                                        "\xF0\x9F\x98\x80",
                                        "\xF0\x9F\x87\xAB",
                                        "\xD7\x90",
                                        "\xE2\x80\x99",
                                        "\xC2\xB7",
                                        "\xE2\x80\xBF",
                                        "\xE2\x80\xA8",
                                        "\xC2\x85",
                                        "\xE3\x80\x80",
                                        "\xD9\xA3",
                                        "\xEF\xBC\x91",
                                        "\xEF\xBC\xA1",
                                        "\x80",
                                        "\xBF",
                                        "\xC3",
                                        "\xE4\xB8",
                                        "\xF8",
                                        "\xFF",
                                        "\xC0\x80",
                                        "\xED\xA0\x80",
                                        "\xF4\x90\x80\x80",
                                        ""};
  // A fixed seed makes the corpus identical on each run, which the recorded digest depends on.
  std::uint64_t state = 0x2545F4914F6CDD1Du;
  const auto next = [&state](std::uint64_t bound) {
    // A 64-bit linear congruential step; the result comes from the upper bits, reduced modulo
    // bound.
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>((state >> 33) % bound);
  };
  for (int n = 0; n < 10000; ++n) {
    std::string text;
    // Texts with n divisible by 100 get 300 pieces; the others get 0 to 23.
    const std::size_t pieces = n % 100 == 0 ? 300 : next(24);
    for (std::size_t i = 0; i < pieces; ++i) {
      // The empty piece stands for NUL.
      const char* piece = kPieces[next(std::size(kPieces))];
      // For the empty piece the length 1 copies its terminating NUL into the text.
      text.append(piece, *piece ? std::strlen(piece) : 1);
    }
    corpus.push_back(text);
  }
  return corpus;
}

// FNV-1a over every token of every text, with the text's index.
struct Digest {
  // FNV-1a 64-bit offset basis; add folds in each byte and multiplies by the FNV prime.
  std::uint64_t value = 0xCBF29CE484222325u;
  void add(const void* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      value ^= static_cast<const unsigned char*>(data)[i];
      value *= 0x100000001B3u;
    }
  }
  // Hashes the four bytes of the number as they lie in memory.
  void add(std::uint32_t number) { add(&number, sizeof number); }
};

// The tokens of stored libraries must never change: the tokenizer gives the
// reference's stream on every text, and the reference still gives the
// stream recorded when the libraries were first written (a change of the
// word-boundary data or of UTF-8 decoding shows here).
TEST(SearchTokenizer, GivesTheReferenceTokensOnEveryText) {
  const std::vector<std::string> corpus = generatedCorpus();
  // 4369 exhaustive texts plus 10000 random ones give 14369.
  ASSERT_GT(corpus.size(), 14000u);
  Digest digest;
  int mismatches = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const std::string& text = corpus[i];
    const std::vector<Token> expected = tokenizertest::referenceTokens(text);
    // Mismatches are all counted, but only the first five are reported.
    if (moduleTokens(text.data(), static_cast<int>(text.size())) != expected && ++mismatches <= 5)
      ADD_FAILURE() << "text " << i << ": " << testing::PrintToString(text);
    // The index is hashed even for a text with no tokens, so tokens cannot move from one text to a
    // neighbour without changing the digest.
    digest.add(static_cast<std::uint32_t>(i));
    // The digest covers the reference's tokens, not the module's: a changed reference shows in the
    // digest, a changed module in the mismatch count.
    for (const Token& token : expected) {
      digest.add(token.text.data(), token.text.size());
      for (int number : {token.start, token.end, token.position})
        digest.add(static_cast<std::uint32_t>(number));
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Recorded value; any change to a reference token's text, offsets or position, or to the corpus,
  // changes it.
  EXPECT_EQ(digest.value, 115096442859923944u);
}

// FTS4 tokenizes every column value with the table's one tokenizer, and
// may open a cursor while another is open: cursors of one tokenizer, reused
// or side by side, give each text's own tokens.
TEST(SearchTokenizer, OneTokenizerServesCursorsInTurnAndSideBySide) {
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_tokenizer* tokenizer = nullptr;
  ASSERT_EQ(module->xCreate(0, nullptr, &tokenizer), SQLITE_OK);
  const auto open = [&](const std::string& text) {
    sqlite3_tokenizer_cursor* cursor = nullptr;
    EXPECT_EQ(module->xOpen(tokenizer, text.data(), static_cast<int>(text.size()), &cursor),
              SQLITE_OK);
    return cursor;
  };
  const auto next = [&](sqlite3_tokenizer_cursor* cursor, std::vector<Token>& tokens) {
    const char* token = nullptr;
    int size = 0, start = 0, end = 0, position = 0;
    const int rc = module->xNext(cursor, &token, &size, &start, &end, &position);
    if (rc == SQLITE_OK)
      tokens.push_back({std::string(token, size), start, end, position});
    return rc == SQLITE_OK;
  };
  // A 301-byte run of word bytes ahead of 'FooBar', giving a long first token.
  std::string longRun(300, 'Q');
  longRun += "x FooBar";
  const std::string texts[] = {"KickDrum_808-Hard.aif", longRun,
                               "Caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87", "C# a#b"};
  // Two rounds over the texts show that the tokenizer still serves new cursors after earlier ones
  // were closed.
  for (int round = 0; round < 2; ++round)
    for (const std::string& text : texts) {
      // One cursor alone, then two at once with their tokens interleaved.
      std::vector<Token> alone;
      sqlite3_tokenizer_cursor* cursor = open(text);
      while (next(cursor, alone)) {
      }
      EXPECT_EQ(module->xClose(cursor), SQLITE_OK);
      EXPECT_EQ(alone, tokenizertest::referenceTokens(text));
      // The partner text is the next one in the array, wrapping from the last to the first.
      const std::string& other = texts[(&text - texts + 1) % std::size(texts)];
      std::vector<Token> first, second;
      sqlite3_tokenizer_cursor* a = open(text);
      sqlite3_tokenizer_cursor* b = open(other);
      // Both cursors are advanced each turn until neither yields a token, so the shorter text's
      // cursor keeps being asked after its end while the other is still producing tokens.
      for (bool more = true; more;) {
        const bool fromFirst = next(a, first);
        const bool fromSecond = next(b, second);
        more = fromFirst || fromSecond;
      }
      EXPECT_EQ(module->xClose(a), SQLITE_OK);
      EXPECT_EQ(module->xClose(b), SQLITE_OK);
      EXPECT_EQ(first, alone);
      EXPECT_EQ(second, tokenizertest::referenceTokens(other));
    }
  EXPECT_EQ(module->xDestroy(tokenizer), SQLITE_OK);
}

// SQLite's allocator, swapped for one that fails on demand while alive.
class FailingAllocator {
public:
  // sqlite3_config is only accepted while SQLite is shut down, so the constructor shuts it down,
  // saves the current methods, installs copies whose xMalloc and xRealloc return null while sFail
  // is set, and initializes again.
  FailingAllocator() {
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_GETMALLOC, &sOriginal);
    sqlite3_mem_methods failing = sOriginal;
    // Captureless lambdas convert to the plain function pointers sqlite3_mem_methods holds, which
    // is why the flag and the saved methods are static.
    failing.xMalloc = [](int size) { return sFail ? nullptr : sOriginal.xMalloc(size); };
    failing.xRealloc = [](void* p, int size) {
      return sFail ? nullptr : sOriginal.xRealloc(p, size);
    };
    sqlite3_config(SQLITE_CONFIG_MALLOC, &failing);
    sqlite3_initialize();
  }
  // Clears the flag before anything else so re-initialization gets memory, then reinstalls the
  // saved methods.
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

// Each entry point is called once with allocation failing and must answer SQLITE_NOMEM, then again
// with it working.
TEST(SearchTokenizer, AllocationFailuresAnswerNoMem) {
  FailingAllocator allocator;
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_tokenizer* tokenizer = nullptr;
  allocator.fail(true);
  EXPECT_EQ(module->xCreate(0, nullptr, &tokenizer), SQLITE_NOMEM);
  allocator.fail(false);
  ASSERT_EQ(module->xCreate(0, nullptr, &tokenizer), SQLITE_OK);

  // A text longer than any name, so that its run needs a buffer of its own.
  const std::string text(5000, 'F');
  const int bytes = static_cast<int>(text.size());
  sqlite3_tokenizer_cursor* cursor = nullptr;
  allocator.fail(true);
  EXPECT_EQ(module->xOpen(tokenizer, text.data(), bytes, &cursor), SQLITE_NOMEM);
  allocator.fail(false);
  ASSERT_EQ(module->xOpen(tokenizer, text.data(), bytes, &cursor), SQLITE_OK);

  const char* token;
  int size, start, end, position;
  allocator.fail(true);
  // After the failed xNext the cursor can still be closed, and the tokenizer destroyed, with
  // SQLITE_OK.
  EXPECT_EQ(module->xNext(cursor, &token, &size, &start, &end, &position), SQLITE_NOMEM);
  allocator.fail(false);
  EXPECT_EQ(module->xClose(cursor), SQLITE_OK);
  EXPECT_EQ(module->xDestroy(tokenizer), SQLITE_OK);
}

// Each test gets its own connection, with registerLibrary called before the test body runs.
class SearchTokenizerInSqlite : public ::testing::Test {
protected:
  void SetUp() override { mDb.registerLibrary(); }
  vesktest::SqliteConnection mDb;
};

TEST_F(SearchTokenizerInSqlite, Fts3TokenizeGivesTheTokens) {
  // fts3tokenize exposes one row per token of the input; "end" is quoted because END is an SQL
  // keyword. The rows equal the module's direct output for the same text.
  mDb.exec("CREATE VIRTUAL TABLE tok USING fts3tokenize(QuorvanTokenizer)");
  EXPECT_EQ(mDb.rows("SELECT token, start, \"end\", position FROM tok WHERE input = 'FooBarBaz'"),
            (Tokens{"foo 0 3 0", "foobarbaz 0 9 1", "bar 3 6 2", "barbaz 3 9 3", "baz 6 9 4"}));
}

TEST_F(SearchTokenizerInSqlite, SearchTableMatchesWordsPiecesAndPrefixes) {
  // prefix="2,4,6" asks FTS4 for prefix indexes of those lengths; the prefix queries below all
  // have length 2.
  mDb.exec("CREATE VIRTUAL TABLE search_aggregation USING fts4 (sys, tags, "
           "tokenize=QuorvanTokenizer, prefix=\"2,4,6\")");
  mDb.exec("INSERT INTO search_aggregation (rowid, sys, tags) VALUES "
           "(1, 'FooBarBaz Loop', ''), (2, 'Piano_Loop-01', 'Keys'), (3, 'V8Engine', ''), "
           "(4, 'C# Minor', 'abc123')");
  struct Case {
    const char* pattern;
    Tokens rows;
  };
  // The query text passes through the same tokenizer: 'BarBaz' becomes bar, barbaz and baz at
  // consecutive positions, matching positions 2 to 4 of 'FooBarBaz', and 'C#' matches row 4 the
  // same way. 'engine' finds nothing because 'V8Engine' is one token, and 'keys' and '123' sit
  // only in tags, which a match on sys does not search.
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
  // Matching on the table name searches all columns, so '123', a piece of 'abc123' in tags, finds
  // row 4.
  EXPECT_EQ(mDb.rows("SELECT rowid FROM search_aggregation WHERE search_aggregation MATCH "
                     "'123'"),
            Tokens{"4"});
}

} // namespace
