//===- KeywordQueries.cpp - Keyword queries -------------------------------===//

#include "quorvan/vesk_library/KeywordQueries.h"

#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/database/StatementCursor.h"
#include "quorvan/logging/LineFactory.h"

#include <optional>
#include <string_view>

namespace quorvan::vesk_library {

namespace {

using quorvan::database::Parameter;
using quorvan::database::StatementCursor;

// Compared as a database error code built by makeErrorCode, not as a raw integer.
constexpr int kInterrupted = 9;

// A failed query of keywordIdForPath: interruptions pass silently.
void logQueryError(const std::error_code& ec) {
  // Every other error is written to the developer error log.
  if (ec == quorvan::database::makeErrorCode(kInterrupted))
    return;
  quorvan::logging::openDevErrorLine() << "ERROR: " << ec.message();
}

// A piece made only of blanks gives an empty view. For example, "  Drums\t" gives "Drums".
std::string_view trimmed(std::string_view piece) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = piece.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  return piece.substr(first, piece.find_last_not_of(kBlanks) - first + 1);
}

// Prepares and caches \p sqlText on the handle's first use of it; the
// cursor operations require the text cached and stop the process without
// it. A handle whose cache was never built cannot hold it: not initialised.
bool ensurePrepared(quorvan::database::Database& db, const char* sqlText, std::error_code& ec) {
  if (!db.prepareAll({sqlText}, ec))
    return false;
  if (!quorvan::database::findCachedStatement(db.statementCache(), sqlText)) {
    ec = quorvan::database::makeErrorCode(quorvan::database::kDatabaseNotInitialized);
    return false;
  }
  return true;
}

// The query runs only after preparation succeeds. Otherwise the result is nullopt, with \p ec set
// by ensurePrepared.
template <class... Params>
std::optional<StatementCursor> run(quorvan::database::Database& db, const char* sqlText,
                                   std::error_code& ec, Params... params) {
  if (!ensurePrepared(db, sqlText, ec))
    return std::nullopt;
  return quorvan::database::query(db, sqlText, ec, params...);
}

// The first column of the one row the query steps to; none without a row.
std::optional<std::int32_t> firstIdOf(std::optional<StatementCursor>& cursor, std::error_code& ec) {
  // Errors from preparing or starting the query are logged here. A missing row or an error while
  // stepping gives nullopt without a log line.
  if (!cursor || ec) {
    if (ec)
      logQueryError(ec);
    return std::nullopt;
  }
  if (!cursor->step(ec) || ec)
    return std::nullopt;
  std::int32_t id = 0;
  cursor->readInt(&id);
  return id;
}

} // namespace

// Only the by-id text is prepared up front, and failure gives an empty callable. The callable
// keeps a pointer to \p db, so the database must outlive it.
KeywordByIdQuery makeKeywordQueries(quorvan::database::Database& db, std::error_code& ec) {
  ec.clear();
  if (!ensurePrepared(db, kKeywordPathByIdSql, ec))
    return {};
  return
      [pDb = &db](std::int32_t id, std::error_code& error) { return keywordById(*pDb, id, error); };
}

// Reads the path from the first column of the first row. No row, or any error, gives a default
// Keyword.
Keyword keywordById(quorvan::database::Database& db, std::int32_t id, std::error_code& ec) {
  ec.clear();
  std::optional<StatementCursor> cursor =
      run(db, kKeywordPathByIdSql, ec, Parameter{":fileid", id});
  if (!cursor || ec)
    return {};
  if (!cursor->step(ec) || ec)
    return {};
  Keyword keyword{id, {}, false};
  cursor->readText(&keyword.path);
  return keyword;
}

// Walks down from the root keyword, one bar-separated piece at a time, looking each trimmed piece
// up under the previous id. For example, "Genre | Rock" gives root, then "Genre" under the root,
// then "Rock" under "Genre". A missing root or any missing piece gives 0.
std::int32_t keywordIdForPath(quorvan::database::Database& db, const std::string& path,
                              std::error_code& ec) {
  ec.clear();
  std::optional<std::int32_t> id;
  {
    std::optional<StatementCursor> cursor = run(db, kKeywordRootSql, ec);
    id = firstIdOf(cursor, ec);
  }
  for (std::string_view piece : quorvan::database::splitAtBars(path)) {
    // Checked before each lookup, so a missing root or a missing earlier piece returns 0 without
    // further queries.
    if (!id)
      return 0;
    std::optional<StatementCursor> cursor =
        run(db, kChildKeywordByNameSql, ec, Parameter{":keyw_name", trimmed(piece)},
            Parameter{":parentid", *id});
    id = firstIdOf(cursor, ec);
  }
  return id.value_or(0);
}

// Each row supplies an int64 id and a path. An error at any step clears the list, so a partial
// result is never returned.
std::vector<Keyword> keywordsInUse(quorvan::database::Database& db, std::error_code& ec) {
  ec.clear();
  std::vector<Keyword> keywords;
  std::optional<StatementCursor> cursor = run(db, kKeywordsInUseSql, ec);
  if (!cursor || ec)
    return keywords;
  while (cursor->step(ec)) {
    Keyword keyword;
    cursor->readInt64(&keyword.id);
    cursor->readText(&keyword.path);
    keywords.push_back(std::move(keyword));
  }
  if (ec)
    keywords.clear();
  return keywords;
}

} // namespace quorvan::vesk_library
