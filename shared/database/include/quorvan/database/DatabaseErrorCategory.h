//===- DatabaseErrorCategory.h - "database" errors --------------*- C++ -*-===//
//
// The error category of the database layer, named "database": values 1 to 28
// are SQLite's primary result codes, 29 to 31 the layer's own.
//
// Thread-safety: the category is one immutable process-wide object, made on
// first use with thread-safe initialisation.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_DATABASEERRORCATEGORY_H
#define QUORVAN_DATABASE_DATABASEERRORCATEGORY_H

#include <string>
#include <system_error>

namespace quorvan::database {

/// The layer's own values beside SQLite's result codes.
enum DatabaseError : int {
  kDatabaseNotOpen = 29,
  kDatabaseNotInitialized = 30,
  kCorruptedMarkerNotRemoved = 31,
};

class DatabaseErrorCategory final : public std::error_category {
public:
  const char* name() const noexcept override;
  /// The table's text; "Unknown error code: " + the value for any other.
  std::string message(int value) const override;
};

const std::error_category& errorCategory() noexcept;

/// An error code of the "database" category; 0 is the clear code.
std::error_code makeErrorCode(int value) noexcept;

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_DATABASEERRORCATEGORY_H
