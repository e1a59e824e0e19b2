// TDbStatement: one prepared SQL statement of a connection of the older
// database layer. Parameters are bound by their full name (":name"), rows
// are stepped one by one and the current row's columns read by index. A
// failed step resets the statement and throws IDatabase::TDatabaseException.
// TDbStatementGuard resets a statement when a use of it ends.
//
// Thread-safety: none; a statement is used on the thread of its connection.
#pragma once

#include "Kestos/object/TRefPtr.h"
#include "Kestos/object/UList.h"
#include "Kestos/text/TString.h"

#include <cstdint>
#include <string>

// Bytes bound as a blob; SQLite copies them.
struct TDbBlob {
  const void* mData = nullptr;
  std::uint32_t mSize = 0;
};

class TDbStatement : public TListable {
public:
  virtual void Reset() = 0;
  // Finalises the handle and leaves the connection's statement list.
  virtual void Finalize() = 0;
  // The connection's last error message (UTF-8); null without a connection.
  virtual const char* GetErrorMessage() = 0;
  // The column count when at least \p n; otherwise logs, resets and throws
  // TException with SQLite's message.
  virtual int CheckColumnCount(int n) = 0;

  // A name the statement does not contain binds nothing.
  virtual TDbStatement& BindBlob(const char* name, const TDbBlob& blob) = 0;
  virtual TDbStatement& BindText(const char* name, const TString& text) = 0;
  virtual TDbStatement& BindUtf8(const char* name, const std::string& text) = 0;
  virtual TDbStatement& BindInt64(const char* name, std::int64_t value) = 0;
  virtual TDbStatement& BindInt(const char* name, std::int32_t value) = 0;
  virtual TDbStatement& BindDouble(const char* name, double value) = 0;
  virtual TDbStatement& BindBool(const char* name, bool value) = 0;

  virtual int ColumnCount() = 0;
  // NULL reads as the empty text.
  virtual void GetText(int column, TString& out) = 0;
  virtual void GetUtf8(int column, std::string& out) = 0;
  virtual void GetDouble(int column, double& out) = 0;
  virtual std::int64_t GetInt64(int column, std::int64_t& out) = 0;
  virtual std::int32_t GetInt(int column, std::int32_t& out) = 0;
  virtual bool GetBool(int column, bool& out) = 0;

  // True while a row is available; at the end the statement is reset.
  virtual bool Step() = 0;
  // Runs to the end or the first row, then resets.
  virtual void Exec() = 0;

  // The name the library database's code uses for GetText.
  void GetString(int column, TString& out) { GetText(column, out); }
};

// Holds one statement and resets it when the guard ends or takes another.
class TDbStatementGuard {
public:
  TDbStatementGuard() noexcept = default;
  explicit TDbStatementGuard(TRefPtr<TDbStatement> statement) : mStatement(std::move(statement)) {}
  TDbStatementGuard(const TDbStatementGuard&) = delete;
  TDbStatementGuard& operator=(const TDbStatementGuard&) = delete;
  ~TDbStatementGuard() { ResetHeld(); }

  TDbStatementGuard& operator=(TRefPtr<TDbStatement> statement) {
    ResetHeld();
    mStatement = std::move(statement);
    return *this;
  }

  TDbStatement* Get() const noexcept { return mStatement.Get(); }
  TDbStatement* operator->() const noexcept { return mStatement.Get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(mStatement); }

private:
  void ResetHeld() {
    if (mStatement)
      mStatement->Reset();
  }

  TRefPtr<TDbStatement> mStatement;
};
