//===- PreparedStatement.cpp - Compiled statement ---------------*- C++ -*-===//

#include "quorvan/database/PreparedStatement.h"

#include "DatabaseImpl.h"
#include "quorvan/Assert.h"
#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/logging/LineFactory.h"

#include <climits>

namespace quorvan::database {

namespace {

// A default view has no pointer, and SQLite binds a null text pointer as
// NULL: an empty text must stay an empty text.
template <class Char> const Char* textData(std::basic_string_view<Char> text) {
  // One NUL of the matching character type, static so its address stays valid after return.
  static constexpr Char kEmpty[1] = {};
  return text.data() ? text.data() : kEmpty;
}

// SQLite takes byte counts as int; larger sizes are refused with SQLITE_TOOBIG.
constexpr bool fitsInt(std::size_t bytes) {
  return bytes <= INT_MAX;
}

} // namespace

// finalize leaves the pointer null, so a statement already finalized is skipped.
PreparedStatement::~PreparedStatement() {
  if (mpSqlStatement)
    finalize();
}

int PreparedStatement::finalize() {
  const int result = mpDbImpl->mpApi->sqlite3_finalize(mpSqlStatement);
  mpSqlStatement = nullptr;
  return result;
}

// Dispatches on the variant index: 0 null, 1 bool as 0 or 1, 2 int, 3 int64, 4 double, 5 UTF-8
// text, 6 UTF-16 text, 7 blob. Each case returns SQLite's result.
int PreparedStatement::bindValue(int index, Parameter& param) {
  ISqliteApi& api = *mpDbImpl->mpApi;
  switch (param.value.index()) {
  case 0:
    return api.sqlite3_bind_null(mpSqlStatement, index);
  case 1:
    return api.sqlite3_bind_int(mpSqlStatement, index, quorvan::estd::get<1>(param.value) ? 1 : 0);
  case 2:
    return api.sqlite3_bind_int(mpSqlStatement, index, quorvan::estd::get<2>(param.value));
  case 3:
    return api.sqlite3_bind_int64(mpSqlStatement, index, quorvan::estd::get<3>(param.value));
  case 4:
    return api.sqlite3_bind_double(mpSqlStatement, index, quorvan::estd::get<4>(param.value));
  case 5: {
    const std::string_view text = quorvan::estd::get<5>(param.value);
    // A negative count would make SQLite read up to a NUL instead.
    if (!fitsInt(text.size()))
      return SQLITE_TOOBIG;
    return api.sqlite3_bind_text(mpSqlStatement, index, textData(text),
                                 static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  case 6: {
    const std::u16string_view text = quorvan::estd::get<6>(param.value);
    // Both the character count and its byte count, twice as large, must fit. For example, 1.5
    // billion characters fit as a count, but their 3 billion bytes do not.
    if (!fitsInt(text.size()) || !fitsInt(text.size() * 2))
      return SQLITE_TOOBIG;
    return api.sqlite3_bind_text16(mpSqlStatement, index, textData(text),
                                   static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
  }
  case 7: {
    BlobView& val = quorvan::estd::get<7>(param.value);
    QUORVAN_ASSERT(val.data());
    const int result = fitsInt(val.size())
                           ? api.sqlite3_bind_blob(mpSqlStatement, index, val.data(),
                                                   static_cast<int>(val.size()), SQLITE_TRANSIENT)
                           : SQLITE_TOOBIG;
    // The view is cleared whether or not it fit; after a successful bind, SQLite holds its own
    // copy.
    val = BlobView();
    return result;
  }
  default:
    // Reached for a valueless variant or an index past 7.
    throw quorvan::estd::bad_variant_access();
  }
}

void PreparedStatement::bind(Parameter& param, std::error_code& ec) {
  // An unknown name gives index 0, which SQLite rejects, so the failure surfaces through
  // bindValue's result.
  const int index = mpDbImpl->mpApi->sqlite3_bind_parameter_index(mpSqlStatement, param.name);
  const int result = bindValue(index, param);
  if (result == SQLITE_OK) {
    ec.clear();
    return;
  }
  // On failure, ec holds SQLite's code, and the log line names the parameter and gives SQLite's
  // message and the statement's SQL.
  ec = makeErrorCode(result);
  quorvan::logging::openDefaultLine(quorvan::logging::Level::error)
      << mpDbImpl->mLogPrefix << "Binding parameter '" << param.name << "' failed: " << ec.message()
      << " (" << mpDbImpl->sqliteMessage() << ")"
      << " [Query: " << mpDbImpl->mpApi->sqlite3_sql(mpSqlStatement) << "]";
}

} // namespace quorvan::database
