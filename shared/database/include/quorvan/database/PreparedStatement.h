//===- PreparedStatement.h - Compiled statement -----------------*- C++ -*-===//
//
// A statement compiled once by a database handle and run many times, and the
// typed named parameters bound to it. Texts and blobs are bound transient:
// SQLite copies them, so the caller's memory need not outlast the bind.
//
// Thread-safety: as its handle. A statement must not be used or destroyed
// after its Database is destroyed.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_PREPAREDSTATEMENT_H
#define QUORVAN_DATABASE_PREPAREDSTATEMENT_H

#include "quorvan/estd/Variant.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace quorvan::database {

struct DatabaseImpl;

/// Bytes somebody else owns, with a 32-bit size.
class BlobView {
public:
  BlobView() noexcept = default;
  BlobView(const void* data, std::uint32_t size) noexcept : mData(data), mSize(size) {}
  const void* data() const noexcept { return mData; }
  std::uint32_t size() const noexcept { return mSize; }

private:
  const void* mData = nullptr;
  std::uint32_t mSize = 0;
};

/// null, bool, 32-bit, 64-bit, double, UTF-8 view, UTF-16 view, blob view.
using ParameterValue =
    quorvan::estd::variant<std::nullptr_t, bool, std::int32_t, std::int64_t, double,
                           std::string_view, std::u16string_view, BlobView>;

struct Parameter {
  /// With SQLite's prefix character, as in ":fileid".
  const char* name = nullptr;
  ParameterValue value;
};

class PreparedStatement {
public:
  PreparedStatement(DatabaseImpl* pDbImpl, sqlite3_stmt* pSqlStatement) noexcept
      : mpDbImpl(pDbImpl), mpSqlStatement(pSqlStatement) {}
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  /// Finalizes the statement when still set.
  ~PreparedStatement();

  /// Binds one parameter by name; success clears \p ec, a failure is logged
  /// and left in \p ec. A blob view is emptied by the call.
  void bind(Parameter& param, std::error_code& ec);

  /// Finalizes and forgets the statement; SQLite's result.
  int finalize();

  DatabaseImpl* dbImpl() const noexcept { return mpDbImpl; }
  sqlite3_stmt* sqlStatement() const noexcept { return mpSqlStatement; }

private:
  int bindValue(int index, Parameter& param);

  DatabaseImpl* mpDbImpl;
  sqlite3_stmt* mpSqlStatement;
};

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_PREPAREDSTATEMENT_H
