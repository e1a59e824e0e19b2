//===- DatabaseErrorCategory.cpp - "database" errors ------------*- C++ -*-===//

#include "quorvan/database/DatabaseErrorCategory.h"

#include <array>

namespace quorvan::database {

namespace {

// The entries follow the values in order: value v uses entry v - 1, for values 1 to 31.
constexpr std::array<const char*, 31> kMessages = {
    "SQL error or missing database",
    "Internal logic error in SQLite",
    "Access permission denied",
    "Callback routine requested an abort",
    "The database file is locked",
    "A table in the database is locked",
    "A malloc() failed",
    "Attempt to write a readonly database",
    "Operation terminated by sqlite3_interrupt()",
    "Some kind of disk I/O error occurred",
    "The database disk image is malformed",
    "NOT USED. Table or record not found",
    "Insertion failed because database is full",
    "Unable to open the database file",
    "NOT USED. Database lock protocol error",
    "Database is empty",
    "The database schema changed",
    "String or BLOB exceeds size limit",
    "Abort due to constraint violation",
    "Data type mismatch",
    "Library used incorrectly",
    "Uses OS features not supported on host",
    "Authorization denied",
    "Auxiliary database format error",
    "2nd parameter to sqlite3_bind out of range",
    "File opened that is not a database file",
    "Notifications from sqlite3_log()",
    "Warnings from sqlite3_log()",
    "Database is not open",
    "Database is not initialized",
    "Can't open database, failed to remove corrupted marker",
};

} // namespace

const char* DatabaseErrorCategory::name() const noexcept {
  return "database";
}

std::string DatabaseErrorCategory::message(int value) const {
  // For example, message(1) returns the first entry, while message(0) and message(32) give
  // "Unknown error code: 0" and "Unknown error code: 32".
  if (value >= 1 && value <= static_cast<int>(kMessages.size()))
    return kMessages[static_cast<std::size_t>(value - 1)];
  return "Unknown error code: " + std::to_string(value);
}

const std::error_category& errorCategory() noexcept {
  // One static instance is kept because std::error_category compares categories by address.
  static const DatabaseErrorCategory category;
  return category;
}

std::error_code makeErrorCode(int value) noexcept {
  // Values outside 1 to 31 are still accepted; only their message is generic.
  return std::error_code(value, errorCategory());
}

} // namespace quorvan::database
