#include "quorvan/database/DbSchemaReader.h"

#include "ConnectionFailures.h"

#include <array>

namespace NDbSchema {
namespace {

// Names come from the file: quoted, so that any name reads its own table.
TRefPtr<TDbStatement> PreparePragma(IDatabase& database, const char* pragma, const TString& name) {
  TString sql(pragma);
  sql += "(";
  sql += SQuoteIdentifier(name);
  sql += ")";
  TRefPtr<TDbStatement> statement = database.PrepareText(sql);
  if (!statement)
    SThrowPrepareFailure(database.GetConnection(), sql.ToUtf8String().c_str());
  return statement;
}

// mPrefix lets a keyword match the start of the upper-cased type, so "VARCHAR(20)" is Text and
// "DECIMAL(10,2)" is Numeric. Otherwise the whole type must match, so "INT(11)" fits no rule and
// becomes None.
struct TTypeRule {
  const char* mKeyword;
  bool mPrefix;
  TType mType;
};

constexpr std::array<TTypeRule, 19> kTypeRules{{
    {"INT", false, TType::Int},         {"INTEGER", false, TType::Int},
    {"TINYINT", false, TType::Int},     {"SMALLINT", false, TType::Int},
    {"MEDIUMINT", false, TType::Int},   {"BIGINT", false, TType::Int},
    {"INT2", false, TType::Int},        {"INT8", false, TType::Int},
    {"TEXT", false, TType::Text},       {"CHARACTER", true, TType::Text},
    {"VARCHAR", true, TType::Text},     {"NCHAR", true, TType::Text},
    {"NVARCHAR", true, TType::Text},    {"CLOB", false, TType::Text},
    {"NUMERIC", false, TType::Numeric}, {"DECIMAL", true, TType::Numeric},
    {"DATE", false, TType::Date},       {"DATETIME", false, TType::DateTime},
    {"BLOB", false, TType::Blob},
}};

} // namespace

// Wraps the name in double quotes and doubles each inner quote: a"b becomes "a""b", which SQL
// reads back as the identifier a"b.
TString SQuoteIdentifier(const TString& name) {
  TString quoted(u"\"");
  for (char16_t unit : name.View()) {
    quoted += unit;
    if (unit == u'"')
      quoted += unit;
  }
  quoted += u'"';
  return quoted;
}

// The first matching rule wins. REAL, DOUBLE and FLOAT are caught before the table and give None,
// as does any type no rule covers.
TType ParseColumnType(const TString& declaredType) {
  const TString upper = declaredType.ToUpper();
  if (upper == "REAL" || upper == "DOUBLE" || upper == "FLOAT")
    return TType::None;
  for (const TTypeRule& rule : kTypeRules)
    if (rule.mPrefix ? upper.StartsWith(rule.mKeyword) : upper == rule.mKeyword)
      return rule.mType;
  if (upper.StartsWith("BOOLEAN"))
    return TType::Bool;
  return TType::None;
}

// Type, not-null, default and primary key come from table_info rows, columns 2 to 5. The metadata
// call supplies only collation and auto-increment, and a null collation is stored as empty.
TTable ReadTable(IDatabase& database, ISqliteApi& api, const TString& name, const TString& sql) {
  TTable table{name, false, {}, sql};
  TRefPtr<TDbStatement> rows = PreparePragma(database, "PRAGMA table_info", name);
  const std::string tableName = name.ToUtf8String();
  TString columnName, declaredType, defaultValue;
  std::int32_t notNull = 0, primaryKey = 0;
  while (rows->Step()) {
    rows->CheckColumnCount(6);
    rows->GetText(1, columnName);
    rows->GetText(2, declaredType);
    rows->GetInt(3, notNull);
    rows->GetText(4, defaultValue);
    rows->GetInt(5, primaryKey);
    const char* type = nullptr;
    const char* collation = nullptr;
    int metadataNotNull = 0, metadataPrimaryKey = 0, autoIncrement = 0;
    api.TableColumnMetadata(database.GetConnection(), nullptr, tableName.c_str(),
                            columnName.ToUtf8String().c_str(), &type, &collation, &metadataNotNull,
                            &metadataPrimaryKey, &autoIncrement);
    table.mColumns.push_back({columnName, ParseColumnType(declaredType),
                              TString::FromUtf8(collation ? collation : ""), notNull != 0,
                              primaryKey != 0, autoIncrement != 0, defaultValue});
  }
  rows->Finalize();
  return table;
}

// Only names are read: every virtual column is recorded as not-null Text, with no collation,
// default, key or auto-increment.
TTable ReadVirtualTable(IDatabase& database, const TString& name, const TString& sql) {
  TTable table{name, true, {}, sql};
  TRefPtr<TDbStatement> rows = PreparePragma(database, "PRAGMA table_info", name);
  TString columnName;
  while (rows->Step()) {
    rows->CheckColumnCount(6);
    rows->GetText(1, columnName);
    table.mColumns.push_back({columnName, TType::Text, TString(), true, false, false, TString()});
  }
  rows->Finalize();
  return table;
}

// index_info rows hold seqno, cid and name. Column 2's name is kept, in row order.
TIndex ReadIndex(IDatabase& database, const TString& name, const TString& sql) {
  TIndex index{name, {}, sql};
  TRefPtr<TDbStatement> rows = PreparePragma(database, "PRAGMA index_info", name);
  TString columnName;
  while (rows->Step()) {
    rows->CheckColumnCount(3);
    rows->GetText(2, columnName);
    index.mColumns.push_back(columnName);
  }
  rows->Finalize();
  return index;
}

} // namespace NDbSchema
