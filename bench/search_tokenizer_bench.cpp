// The library's search tokenizer beside SQLite's "unicode61" on the same file
// names, both driven through their tokenizer modules as FTS4 drives them (one
// cursor per name, every token read). Each iteration tokenizes the whole set
// with both, the side that goes first alternating from one iteration to the
// next, and the figures sum up as PairedRatios.h says: each side's median
// nanoseconds per name, and "ratio", the median of the iterations' ratios of
// unicode61's time over ours (above 1 the library's tokenizer is the faster
// one); beside them the tokens per name of each.

#include "PairedRatios.h"

#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kNameCount = 20000;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "search_tokenizer_bench: %s\n", what);
    std::abort();
  }
}

class Random {
public:
  std::uint64_t next(std::uint64_t bound) {
    mState = mState * 6364136223846793005u + 1442695040888963407u;
    return (mState >> 33) % bound;
  }
  template <class T, std::size_t N> const T& pick(const T (&items)[N]) { return items[next(N)]; }

private:
  std::uint64_t mState = 0x9E3779B97F4A7C15u;
};

// File names as sample libraries hold them: words in CamelCase or joined by
// "_", "-" and blanks, numbers, an extension; with \p mixed, about half the
// words are accented, Cyrillic, Greek, kana, hangul or ideographs.
std::vector<std::string> fileNames(bool mixed) {
  static const char* const kAscii[] = {
      "Kick",  "Snare", "Bass",  "Loop",    "Pad",      "Vocal",   "Piano",  "Chord",
      "Synth", "Drum",  "Hat",   "Clap",    "Abstract", "Ambient", "Brass",  "Groove",
      "Lead",  "Pluck", "Riser", "Texture", "Acid",     "Analog",  "Bright", "Strings",
      "Deep",  "Dusty", "Hard",  "Field",   "Glitch",   "Hollow",  "Keys",   "Marimba",
      "Noise", "Organ", "Perc",  "Rhodes",  "Shaker",   "String",  "Tom",    "Warm"};
  static const char* const kOther[] = {"Caf\u00e9",
                                       "Cr\u00e8me",
                                       "\u00dcber",
                                       "Se\u00f1or",
                                       "Fj\u00f8rd",
                                       "\u00c9t\u00e9",
                                       "Na\u00efve",
                                       "Gro\u00dfe",
                                       "\u0411\u0430\u0441",
                                       "\u0413\u0438\u0442\u0430\u0440\u0430",
                                       "\u03a7\u03bf\u03c1\u03cc\u03c2",
                                       "\u6771\u4eac",
                                       "\u591c\u306e\u96e8",
                                       "\u30d4\u30a2\u30ce",
                                       "\u30c9\u30e9\u30e0",
                                       "\ub4dc\ub7fc",
                                       "\ubca0\uc774\uc2a4",
                                       "\u592a\u9f13",
                                       "\u7434"};
  static const char* const kSeparators[] = {"", "", "_", "-", " ", " "};
  static const char* const kExtensions[] = {".wav", ".aif", ".aiff", ".mid", ".flac", ".mp3"};
  Random random;
  std::vector<std::string> names;
  names.reserve(kNameCount);
  for (int n = 0; n < kNameCount; ++n) {
    std::string name;
    const int words = 2 + static_cast<int>(random.next(3));
    for (int w = 0; w < words; ++w) {
      if (w)
        name += random.pick(kSeparators);
      name += mixed && random.next(2) ? random.pick(kOther) : random.pick(kAscii);
      if (random.next(3) == 0)
        name +=
            (random.next(2) ? " " : "") + std::to_string(random.next(random.next(2) ? 200 : 10));
    }
    names.push_back(name + random.pick(kExtensions));
  }
  return names;
}

// SQLite's own unicode61 module, as fts3_tokenizer hands it out.
const sqlite3_tokenizer_module* unicode61Module() {
  sqlite3* db = nullptr;
  check(sqlite3_open(":memory:", &db) == SQLITE_OK, "open");
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1, nullptr);
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT fts3_tokenizer('unicode61')", -1, &statement, nullptr) ==
            SQLITE_OK,
        "prepare fts3_tokenizer");
  check(sqlite3_step(statement) == SQLITE_ROW &&
            sqlite3_column_bytes(statement, 0) == sizeof(sqlite3_tokenizer_module*),
        "unicode61 module");
  const sqlite3_tokenizer_module* module =
      *static_cast<const sqlite3_tokenizer_module* const*>(sqlite3_column_blob(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return module;
}

class Side {
public:
  explicit Side(const sqlite3_tokenizer_module* module) : mModule(module) {
    check(mModule->xCreate(0, nullptr, &mTokenizer) == SQLITE_OK, "create tokenizer");
    mTokenizer->pModule = mModule;
  }
  ~Side() { mModule->xDestroy(mTokenizer); }
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  // Tokenizes every name; answers the seconds taken.
  double run(const std::vector<std::string>& names) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : names) {
      sqlite3_tokenizer_cursor* cursor = nullptr;
      mModule->xOpen(mTokenizer, name.data(), static_cast<int>(name.size()), &cursor);
      cursor->pTokenizer = mTokenizer;
      const char* token;
      int bytes, begin, end, position;
      while (mModule->xNext(cursor, &token, &bytes, &begin, &end, &position) == SQLITE_OK) {
        benchmark::DoNotOptimize(token);
        ++mTokens;
      }
      mModule->xClose(cursor);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mSeconds += seconds;
    return seconds;
  }
  double seconds() const { return mSeconds; }
  double tokens() const { return static_cast<double>(mTokens); }

private:
  const sqlite3_tokenizer_module* mModule;
  sqlite3_tokenizer* mTokenizer = nullptr;
  double mSeconds = 0;
  std::int64_t mTokens = 0;
};

void runBoth(benchmark::State& state, bool mixed) {
  const std::vector<std::string> names = fileNames(mixed);
  Side library(SQuorvanTokenizerModule());
  Side reference(unicode61Module());
  benchsummary::PairedRatios seconds;
  std::size_t iteration = 0;
  for (auto _ : state) {
    double ours = 0;
    double theirs = 0;
    benchsummary::RunAlternated(
        iteration++, [&] { ours = library.run(names); }, [&] { theirs = reference.run(names); });
    seconds.Add(ours, theirs);
  }
  const double runs = static_cast<double>(state.iterations()) * kNameCount;
  state.counters["ns/name"] = seconds.MedianOurs() * 1e9 / kNameCount;
  state.counters["unicode61 ns/name"] = seconds.MedianReference() * 1e9 / kNameCount;
  state.counters["ratio"] = seconds.MedianInverseRatio();
  state.counters["tokens/name"] = library.tokens() / runs;
  state.counters["unicode61 tokens/name"] = reference.tokens() / runs;
}

void BM_TokenizerVsUnicode61Ascii(benchmark::State& state) {
  runBoth(state, false);
}
BENCHMARK(BM_TokenizerVsUnicode61Ascii)->Unit(benchmark::kMillisecond);

void BM_TokenizerVsUnicode61Mixed(benchmark::State& state) {
  runBoth(state, true);
}
BENCHMARK(BM_TokenizerVsUnicode61Mixed)->Unit(benchmark::kMillisecond);

} // namespace
