//===- SqliteFailure.cpp - Texts of failed SQLite calls ---------*- C++ -*-===//

#include "SqliteFailure.h"

#include "LockWait.h"
#include "quorvan/filesystem/DiskNames.h"

#include <cctype>

namespace quorvan::database::detail {

namespace {

// sqlName stops and appends "..." once the name, with its opening quote, is longer than this.
constexpr std::size_t kLongestSqlName = 60;

} // namespace

int lastFailure(sqlite3* connection) {
  const int result = connection ? ::sqlite3_errcode(connection) : SQLITE_ERROR;
  return result == SQLITE_OK ? SQLITE_ERROR : result;
}

std::string databaseName(sqlite3* connection) {
  if (!connection)
    return "a database that is not open";
  // A temporary or in-memory database has an empty or null name.
  const char* file = ::sqlite3_db_filename(connection, "main");
  return file && *file ? "'" + quorvan::filesystem::escape_bytes(file) + "'"
                       : std::string("the in-memory database");
}

std::string sqlName(std::string_view sql) {
  std::string name = "'";
  bool space = false;
  for (const char c : sql) {
    // A run of white space becomes one pending space, kept only after the first character and
    // before a following one, so leading and trailing runs vanish. Example: "  SELECT\n  1 " gives
    // "'SELECT 1'".
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = name.size() > 1;
      continue;
    }
    // Checked before a character is added, so the ellipsis appears only when more non-space text
    // follows.
    if (name.size() > kLongestSqlName) {
      name += "...";
      break;
    }
    if (space)
      name += ' ';
    space = false;
    name += c;
  }
  return name + "'";
}

std::string statementName(sqlite3_stmt* statement) {
  const char* sql = statement ? ::sqlite3_sql(statement) : nullptr;
  return sqlName(sql ? sql : "");
}

std::string failureText(sqlite3* connection, std::string_view what, int result,
                        std::int64_t waitedMs) {
  std::string text(what);
  // The low-byte test counts extended busy codes as busy too.
  if (isBusyResult(result)) {
    text += " gave up waiting for the lock on " + databaseName(connection);
    if (waitedMs >= 0)
      text += " after " + std::to_string(waitedMs) + " ms";
  } else {
    text += " on " + databaseName(connection) + " failed";
  }
  // A later call (a COMMIT, a pragma) may have replaced the connection's
  // message: it only tells this failure's cause while its code is this one.
  const bool current =
      connection && (::sqlite3_extended_errcode(connection) & 0xff) == (result & 0xff);
  const char* message = current ? ::sqlite3_errmsg(connection) : nullptr;
  text += ": ";
  text += message ? message : ::sqlite3_errstr(result);
  return text + " (SQLite result " + std::to_string(result) + ")";
}

} // namespace quorvan::database::detail
