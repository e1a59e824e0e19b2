#include "ConnectionFailures.h"

#include "DatabaseImpl.h"
#include "HandleRegistry.h"
#include "SqliteFailure.h"
#include "quorvan/database/IDatabase.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

void SThrowCorruptedWrite(sqlite3* connection) {
  throw IDatabase::TDatabaseException(11, SCorruptedDatabaseText(connection));
}

TString SCorruptedDatabaseText(sqlite3* connection) {
  return TString::FromUtf8(quorvan::database::detail::databaseName(connection) + ": ") +
         NDatabaseTexts::sErrorCorruptedDatabaseInfo.GetText();
}

bool SIsTransactionControl(const char* sql) {
  std::string_view text(sql ? sql : "");
  for (;;) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
      return false;
    text.remove_prefix(start);
    if (text.substr(0, 2) == "--")
      text.remove_prefix(std::min(text.find('\n'), text.size()));
    else if (text.substr(0, 2) == "/*")
      text.remove_prefix(std::min(text.find("*/") + 2, text.size()));
    else
      break;
  }
  const std::size_t end = text.find_first_of(" \t\r\n;");
  std::string keyword(text.substr(0, end));
  for (char& c : keyword)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return keyword == "BEGIN" || keyword == "COMMIT" || keyword == "END" || keyword == "ROLLBACK";
}

void SThrowIfTransactionLost(sqlite3* connection) {
  if (const quorvan::database::DatabaseImpl* handle =
          quorvan::database::detail::lostTransactionOf(connection))
    throw IDatabase::TDatabaseException(SDatabaseErrorCode(handle->mFailure.value()),
                                        TString::FromUtf8(handle->mFailureText));
}

bool SWritesAnything(sqlite3* connection, const char* sql) {
  while (sql && *sql) {
    sqlite3_stmt* statement = nullptr;
    const char* rest = nullptr;
    if (::sqlite3_prepare_v2(connection, sql, -1, &statement, &rest) != SQLITE_OK)
      return true;
    const bool writes = statement && !::sqlite3_stmt_readonly(statement);
    ::sqlite3_finalize(statement);
    if (writes)
      return true;
    if (rest == sql)
      break;
    sql = rest;
  }
  return false;
}
