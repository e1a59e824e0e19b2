#include "ConnectionFailures.h"

#include "DatabaseImpl.h"
#include "HandleRegistry.h"
#include "quorvan/database/IDatabase.h"

void SThrowCorruptedWrite() {
  throw IDatabase::TDatabaseException(11, NDatabaseTexts::sErrorCorruptedDatabaseInfo.GetText());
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
