// The library database's SQL side on arbitrary bytes. The first byte
// chooses: even runs the search tokenizer over the rest (every token lies
// inside the input, positions count up from 0, SQLITE_DONE is reached, and
// the tokens are exactly those of the reference tokenizer, which stored
// libraries were written with); odd calls one of the library's
// SQL functions (or the collation) through one in-memory connection with
// arguments made from the rest: NULL, blobs, integers at the limits, reals
// and texts that need not be UTF-8. The only errors allowed are SQLite's own
// argument-count check at prepare time and the functions' own texts.

#include "FuzzSupport.h"
#include "ReferenceTokenizer.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::check;

// One in-memory connection, opened once in LLVMFuzzerInitialize with the library's SQL functions
// registered, is shared by every input that reaches fuzzFunctions.
sqlite3* gDb = nullptr;

using tokenizertest::Token;

// Drives the tokenizer module through create, open, next, close and destroy; bytes is what xOpen
// receives, while length bounds the offsets checked, so each token must lie inside the input, have
// size equal to end minus start, and carry positions 0, 1, 2 in order.
std::vector<Token> tokenize(const char* input, int bytes, int length) {
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_tokenizer* tokenizer = nullptr;
  check(module->xCreate(0, nullptr, &tokenizer) == SQLITE_OK);
  sqlite3_tokenizer_cursor* cursor = nullptr;
  check(module->xOpen(tokenizer, input, bytes, &cursor) == SQLITE_OK);
  std::vector<Token> tokens;
  const char* token;
  int size, start, end, position, rc;
  while ((rc = module->xNext(cursor, &token, &size, &start, &end, &position)) == SQLITE_OK) {
    check(0 <= start && start < end && end <= length);
    check(size == end - start);
    check(position == static_cast<int>(tokens.size()));
    tokens.push_back({std::string(token, size), start, end, position});
  }
  check(rc == SQLITE_DONE);
  // Once the cursor has reported SQLITE_DONE, a further xNext must keep reporting it rather than
  // produce more tokens.
  check(module->xNext(cursor, &token, &size, &start, &end, &position) == SQLITE_DONE);
  check(module->xClose(cursor) == SQLITE_OK);
  check(module->xDestroy(tokenizer) == SQLITE_OK);
  return tokens;
}

// Tokenizes twice: first with an explicit length covering every byte, embedded NULs included, then
// with -1; for the bytes "ab\0cd" the first pass sees 5 bytes, the second stops at 2 and is
// compared with the reference tokens of "ab".
void fuzzTokenizer(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const int length = static_cast<int>(size);
  check(tokenize(input.data(), length, length) == tokenizertest::referenceTokens(input));
  // A negative length reads up to the first NUL.
  const int terminated = static_cast<int>(std::strlen(input.c_str()));
  check(tokenize(input.c_str(), -1, terminated) ==
        tokenizertest::referenceTokens(std::string_view(input.c_str(), terminated)));
}

// Past the end of the data, byte() yields 0 and bytes() yields short or empty strings, so an input
// of any length builds a complete call.
class Reader {
public:
  Reader(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
  std::uint8_t byte() { return mAt < mSize ? mData[mAt++] : 0; }
  std::string bytes(std::size_t count) {
    // Clamping to the remaining bytes keeps mAt at or below mSize, because byte() only advances
    // while mAt is below mSize.
    count = std::min(count, mSize - mAt);
    std::string text(reinterpret_cast<const char*>(mData + mAt), count);
    mAt += count;
    return text;
  }
  // Builds the value big-endian, shifting through an unsigned type so that the high bits may be
  // set; a single remaining byte 01 followed by the end of data gives 0x0100000000000000.
  std::int64_t int64() {
    std::int64_t value = 0;
    for (int i = 0; i < 8; ++i)
      value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 8 | byte());
    return value;
  }

private:
  const std::uint8_t* mData;
  std::size_t mSize;
  std::size_t mAt = 0;
};

void bindArgument(sqlite3_stmt* statement, int index, Reader& in) {
  // The edges of the signed 64-bit and 32-bit ranges and of the unsigned 32-bit range, plus zero
  // and plus and minus one.
  static const std::int64_t kLimits[] = {0,
                                         -1,
                                         1,
                                         std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max(),
                                         std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max(),
                                         std::int64_t(std::numeric_limits<std::uint32_t>::max()),
                                         1886156135};
  // One byte picks among six kinds of argument: NULL, a blob of 0 to 7 bytes, a listed integer, a
  // raw int64, a real made by dividing an int64 by 3, or a text of 0 to 11 bytes that need not be
  // UTF-8.
  switch (in.byte() % 6) {
  case 0:
    sqlite3_bind_null(statement, index);
    break;
  case 1: {
    const std::string blob = in.bytes(in.byte() % 8);
    sqlite3_bind_blob(statement, index, blob.data(), static_cast<int>(blob.size()),
                      SQLITE_TRANSIENT);
    break;
  }
  case 2:
    sqlite3_bind_int64(statement, index, kLimits[in.byte() % std::size(kLimits)]);
    break;
  case 3:
    sqlite3_bind_int64(statement, index, in.int64());
    break;
  case 4:
    sqlite3_bind_double(statement, index, static_cast<double>(in.int64()) / 3.0);
    break;
  default: {
    const std::string text = in.bytes(in.byte() % 12);
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    break;
  }
  }
}

// The exact texts that a failing step may report; any other error message fails the check.
bool isOwnError(std::string_view message) {
  return message == "wrong number of arguments" ||
         message == "wrong number of arguments (2 expected)" ||
         message == "argument must be a 4-char long string";
}

void fuzzFunctions(const std::uint8_t* data, std::size_t size) {
  static const char* const kFunctions[] = {"str2fourcc",
                                           "fourcc2str",
                                           "metadatakeyid",
                                           "metadatakeytype",
                                           "metadatakeyname",
                                           "metadatakeyistransient",
                                           "sortingWeight_default",
                                           "sortingWeight_drumsLabel",
                                           "sortingWeight_zolLabel",
                                           "fileTypeShortName"};
  Reader in(data, size);
  // Values 0 to 9 pick a function; the extra value 10 tests the collation instead.
  const std::uint8_t choice = in.byte() % (std::size(kFunctions) + 1);
  std::string sql;
  int arguments;
  if (choice == std::size(kFunctions)) {
    // Both parameters appear in both comparisons, so ordering and equality under cmp_logical are
    // taken from the same two values.
    sql = "SELECT ?1 < ?2 COLLATE cmp_logical, ?1 = ?2 COLLATE cmp_logical";
    arguments = 2;
  } else {
    // Zero to four parameters; with two arguments and choice 0 the text becomes "SELECT
    // str2fourcc(?1, ?2)".
    arguments = in.byte() % 5;
    sql = std::string("SELECT ") + kFunctions[choice] + "(";
    for (int i = 1; i <= arguments; ++i)
      sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
    sql += ")";
  }
  sqlite3_stmt* statement = nullptr;
  // An arity with no registered match is rejected while preparing, and only SQLite's own message
  // for that case is accepted.
  if (sqlite3_prepare_v2(gDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(gDb);
    check(message.rfind("wrong number of arguments to function ", 0) == 0);
    return;
  }
  for (int i = 1; i <= arguments; ++i)
    bindArgument(statement, i, in);
  const int rc = sqlite3_step(statement);
  // Reading every column as text makes SQLite convert whatever value the function returned.
  if (rc == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(statement); ++i)
      (void)sqlite3_column_text(statement, i);
  } else {
    check(rc == SQLITE_ERROR && isOwnError(sqlite3_errmsg(gDb)));
  }
  sqlite3_finalize(statement);
}

} // namespace

// Runs once before any input: discards log lines, opens the shared connection and registers the
// functions on it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unknown type ids are warned about; the warnings would only slow fuzzing.
  quorvan::logging::lineFactory().store(
      +[](quorvan::logging::LogLine&, int, const std::string&) {});
  check(sqlite3_open(":memory:", &gDb) == SQLITE_OK);
  SRegisterFileDatabaseSqlFunctions(gDb);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  // The low bit of the first byte chooses the path, and the remaining bytes are handed on.
  if (data[0] % 2 == 0)
    fuzzTokenizer(data + 1, size - 1);
  else
    fuzzFunctions(data + 1, size - 1);
  return 0;
}
