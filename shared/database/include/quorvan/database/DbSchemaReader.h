// The schema reader: one table, virtual table or index of an open
// connection as the values of the schema description, and the type of a
// declared column type. The connection's ReadSchema drives them.
//
// Thread-safety: none; runs on the thread of the connection.
#pragma once

#include "quorvan/database/DbSchema.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TSqliteApi.h"

namespace NDbSchema {

// Each throws what the statements throw, and TException with
// NDatabaseTexts::sErrorDatabaseError when its pragma does not prepare.
TTable ReadTable(IDatabase& database, ISqliteApi& api, const TString& name, const TString& sql);
TTable ReadVirtualTable(IDatabase& database, const TString& name, const TString& sql);
TIndex ReadIndex(IDatabase& database, const TString& name, const TString& sql);

TType ParseColumnType(const TString& declaredType);

// The name between double quotes, every '"' inside doubled.
TString SQuoteIdentifier(const TString& name);

} // namespace NDbSchema
