// LDbStatement: TDbStatement over one sqlite3_stmt, reached through its
// connection's SQLite adapter. It watches its connection weakly: a statement
// may outlive the connection, which then finalised it. A finalised
// statement raises that its database is not open at every call that would
// run or read it; a text that held no statement (white space, comments)
// has no handle from the start and yields no rows.
//
// Thread-safety: none; used on the thread of its connection.
#pragma once

#include "Kestos/object/TInterfaceRefPtr.h"
#include "Kestos/object/TWeakPtr.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TDbStatement.h"
#include "quorvan/database/TSqliteApi.h"

#include <optional>
#include <string>

class LDbStatement : public TDbStatement {
public:
  LDbStatement(IDatabase* database, sqlite3_stmt* handle, TInterfaceRefPtr<ISqliteApi> api);
  ~LDbStatement() override;

  void Reset() override;
  void Finalize() override;
  const char* GetErrorMessage() override;
  int CheckColumnCount(int n) override;
  TDbStatement& BindBlob(const char* name, const TDbBlob& blob) override;
  TDbStatement& BindText(const char* name, const TString& text) override;
  TDbStatement& BindUtf8(const char* name, const std::string& text) override;
  TDbStatement& BindInt64(const char* name, std::int64_t value) override;
  TDbStatement& BindInt(const char* name, std::int32_t value) override;
  TDbStatement& BindDouble(const char* name, double value) override;
  TDbStatement& BindBool(const char* name, bool value) override;
  int ColumnCount() override;
  void GetText(int column, TString& out) override;
  void GetUtf8(int column, std::string& out) override;
  void GetDouble(int column, double& out) override;
  std::int64_t GetInt64(int column, std::int64_t& out) override;
  std::int32_t GetInt(int column, std::int32_t& out) override;
  bool GetBool(int column, bool& out) override;
  bool Step() override;
  void Exec() override;

  // Finalises the handle and clears it, without leaving the list; SQLite's
  // result.
  int FinalizeHandle();
  sqlite3_stmt* GetHandle() const noexcept { return mHandle; }

private:
  // A row is ready. On a corrupted connection a read answers none and a
  // write throws; a statement of a transaction that SQLite ended throws its
  // first failure.
  bool StepOneRow();
  // Throws the database exception with \p code for SQLite's \p result,
  // saying what failed, where and why; the failure is noted in the open
  // transaction of the handle over the same connection.
  [[noreturn]] void Fail(std::uint32_t code, int result);
  // A bind's index; throws once the statement was finalised.
  int IndexOf(const char* name);
  // Throws that the database is not open once the statement was finalised:
  // SQLite would read its gone connection.
  void ThrowIfFinalized() const;

  TWeakPtr<IDatabase> mDatabase;
  sqlite3_stmt* mHandle;
  bool mNeedsReset = false;
  // "'<sql>' on '<file>'", kept when the handle is finalised.
  std::optional<std::string> mFinalized;
  TInterfaceRefPtr<ISqliteApi> mApi;
};
