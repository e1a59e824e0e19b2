// NDbSchema: the structure of an SQLite database (tables with their columns,
// and indices) as a value that is written to and read from JSON, put into a
// canonical order and compared with another description.
//
// Thread-safety: none; a description belongs to one thread at a time. The
// functions keep no state.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace NDbSchema {

enum class TType : std::int32_t {
  None = 0,
  Blob = 1,
  Bool = 2,
  DateTime = 3,
  Date = 4,
  Int = 5,
  Numeric = 6,
  Text = 7,
};

struct TColumn {
  TString mName;
  TType mType = TType::None;
  TString mCollation;
  bool mNotNull = false;
  bool mPrimaryKey = false;
  bool mAutoIncrement = false;
  TString mDefaultValue;
};

struct TTable {
  TString mName;
  bool mVirtual = false;
  std::vector<TColumn> mColumns;
  // The statement that creates the table.
  TString mSql;
};

struct TIndex {
  TString mName;
  std::vector<TString> mColumns;
  TString mSql;
};

class TSchema : public TForgetable {
public:
  std::vector<TTable> mTables;
  std::vector<TIndex> mIndices;
};

// Null for a syntax error, a root that is not an object or a root "type"
// other than the description's exact version text. A member of the wrong
// kind ends the reading of its object only; a table, column or index value
// that is not an object is skipped.
TRefPtr<TSchema> SParseSchema(const TString& json);

// Pretty-printed, indented by four blanks.
TString SSchemaToJson(const TSchema& schema);

// Columns of each table and column names of each index, then tables and
// indices, by name without regard to ASCII case.
void SSortSchema(TSchema& schema);

// The type of exactly that name; None for any other text.
TType STypeFromName(std::string_view name);

// Names, collations and default values compare after lower-casing, index
// column names exactly; "sql" texts are not compared. Order matters: sort
// both first to compare regardless of it.
bool operator==(const TColumn& a, const TColumn& b);
bool operator==(const TTable& a, const TTable& b);
bool operator==(const TIndex& a, const TIndex& b);
bool operator==(const TSchema& a, const TSchema& b);
inline bool operator!=(const TColumn& a, const TColumn& b) {
  return !(a == b);
}
inline bool operator!=(const TTable& a, const TTable& b) {
  return !(a == b);
}
inline bool operator!=(const TIndex& a, const TIndex& b) {
  return !(a == b);
}
inline bool operator!=(const TSchema& a, const TSchema& b) {
  return !(a == b);
}

} // namespace NDbSchema
