#include "quorvan/database/TDbStatementRegistry.h"

#include "Kestos/text/FormatString.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TDatabaseControl.h"
#include "quorvan/logging/LineFactory.h"

using quorvan::logging::Level;

void TDbStatementRegistry::Register(const TNamedStatement& statement) {
  const TString text = SFormat(TFormatString("/*$1*/$2") << TString::FromUtf8(statement.mName)
                                                         << TString::FromUtf8(statement.mSql));
  mStatements[statement.mSql] = PrepareText(text);
}

TDbStatement* TDbStatementRegistry::Find(const char* sql) const {
  const auto found = mStatements.find(sql);
  return found == mStatements.end() ? nullptr : found->second.Get();
}

TRefPtr<TDbStatement> TDbStatementRegistry::Prepare(const char* sql) {
  IDatabase* database = mOwner.GetDatabase();
  TRefPtr<TDbStatement> statement;
  if (database)
    statement = database->Prepare(sql);
  if (statement)
    return statement;
  const char* error = database ? database->GetErrorMessage() : nullptr;
  const TString errorText = TString::FromUtf8(error ? error : "");
  TString message("Prepare Statement: ");
  message += errorText;
  quorvan::logging::openDefaultLine(Level::error) << "Registry: Failed: " << errorText;
  quorvan::logging::openDevErrorLine() << "Registry: Bad stmt: " << sql;
  throw TException(NDatabaseTexts::sErrorDatabaseError, message);
}

TRefPtr<TDbStatement> TDbStatementRegistry::PrepareText(const TString& sql) {
  return Prepare(sql.ToUtf8String().c_str());
}
