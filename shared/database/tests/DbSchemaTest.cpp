// The schema description: its JSON form, canonical order and equality.

#include "quorvan/database/DbSchema.h"

#include <gtest/gtest.h>

#include <string>

using NDbSchema::SParseSchema;
using NDbSchema::SSchemaToJson;
using NDbSchema::SSortSchema;
using NDbSchema::TColumn;
using NDbSchema::TIndex;
using NDbSchema::TSchema;
using NDbSchema::TTable;
using NDbSchema::TType;

namespace {

// Fields in TColumn order; the defaults give a nullable, non-key column whose collation and
// default value are empty, as "body" below uses them.
TColumn Column(const char* name, TType type, const char* collation = "", bool notNull = false,
               bool primaryKey = false, bool autoIncrement = false, const char* defaultValue = "") {
  return TColumn{name, type, collation, notNull, primaryKey, autoIncrement, defaultValue};
}

// Built fresh on each call so variants can change it. It covers a column with all three flags set,
// one with a collation and a default value, a virtual table with empty sql, and a two-column
// index.
TRefPtr<TSchema> SampleSchema() {
  TRefPtr<TSchema> schema(new TSchema);
  schema->mTables.push_back(
      TTable{"files",
             false,
             {Column("id", TType::Int, "", true, true, true),
              Column("name", TType::Text, "NOCASE", false, false, false, "'x'")},
             "CREATE TABLE files(id INTEGER PRIMARY KEY, name TEXT)"});
  // In the expected JSON this column carries only name, type and collation: false flags and an
  // empty default value are left out, while an empty collation is still written.
  schema->mTables.push_back(TTable{"search", true, {Column("body", TType::None)}, ""});
  schema->mIndices.push_back(
      TIndex{"files_name", {"name", "id"}, "CREATE INDEX files_name ON files(name, id)"});
  return schema;
}

std::string Utf8(const TString& text) {
  return text.ToUtf8String();
}

// The root around the given "tables" and "indices" member texts.
TString Document(const std::string& tables, const std::string& indices = "{}") {
  // The type text must match exactly; the root cases show that a changed version, a capital letter
  // or a trailing space each make the parse return null.
  return TString::FromUtf8(R"({"type": "quorvan database schema vr. 1.0", "tables": )" + tables +
                           R"(, "indices": )" + indices + "}");
}

TEST(DbSchemaTest, WritesMembersInOrderIndentedByFour) {
  // Members come in a fixed order: type, tables, indices; each table writes virtual?, sql,
  // columns. Every level is indented by four more spaces.
  const char* expected = R"json({
    "type": "quorvan database schema vr. 1.0",
    "tables": {
        "files": {
            "virtual?": false,
            "sql": "CREATE TABLE files(id INTEGER PRIMARY KEY, name TEXT)",
            "columns": [
                {
                    "name": "id",
                    "type": "Int",
                    "collation": "",
                    "not-null?": true,
                    "primary-key?": true,
                    "auto-inc?": true
                },
                {
                    "name": "name",
                    "type": "Text",
                    "collation": "NOCASE",
                    "default-value": "'x'"
                }
            ]
        },
        "search": {
            "virtual?": true,
            "sql": "",
            "columns": [
                {
                    "name": "body",
                    "type": "None",
                    "collation": ""
                }
            ]
        }
    },
    "indices": {
        "files_name": {
            "sql": "CREATE INDEX files_name ON files(name, id)",
            "columns": [
                "name",
                "id"
            ]
        }
    }
})json";
  EXPECT_EQ(expected, Utf8(SSchemaToJson(*SampleSchema())));

  TSchema outOfRange;
  // Eight is one past the last named type (values 0 to 7, see TypeNames), and such a value is
  // written with an empty type name instead of failing.
  outOfRange.mTables.push_back(TTable{"t", false, {Column("c", static_cast<TType>(8))}, ""});
  EXPECT_NE(std::string::npos, Utf8(SSchemaToJson(outOfRange)).find(R"("type": "",)"));
}

TEST(DbSchemaTest, ReadsWhatItWrites) {
  const TRefPtr<TSchema> sample = SampleSchema();
  const TRefPtr<TSchema> read = SParseSchema(SSchemaToJson(*sample));
  ASSERT_TRUE(read);
  // Equality ignores sql texts and the case of collation and default value (see
  // EqualityAfterSorting), so those fields are compared one by one below.
  EXPECT_TRUE(*sample == *read);
  ASSERT_EQ(2u, read->mTables.size());
  EXPECT_EQ(sample->mTables[0].mSql, read->mTables[0].mSql);
  const TColumn& name = read->mTables[0].mColumns[1];
  EXPECT_EQ(TString("NOCASE"), name.mCollation);
  EXPECT_EQ(TString("'x'"), name.mDefaultValue);
  EXPECT_FALSE(name.mNotNull || name.mPrimaryKey || name.mAutoIncrement);
  EXPECT_TRUE(read->mTables[1].mVirtual);
  EXPECT_EQ(sample->mIndices[0].mSql, read->mIndices[0].mSql);
}

TEST(DbSchemaTest, RootDecidesBetweenNullAndADescription) {
  const struct {
    const char* json;
    bool parsed;
  } cases[] = {
      {R"({"type": "quorvan database schema vr. 1.0"})", true},
      {R"({"tables": {}, "extra": [1, 2], "type": "quorvan database schema vr. 1.0"})", true},
      {R"({"type": "quorvan database schema vr. 1.1"})", false},
      {R"({"type": "Quorvan database schema vr. 1.0"})", false},
      {R"({"type": "quorvan database schema vr. 1.0 "})", false},
      {R"({"type": 1})", false},
      {R"({"tables": {}})", false},
      {R"([{"type": "quorvan database schema vr. 1.0"}])", false},
      {R"({"type": "quorvan database schema vr. 1.0")", false},
      {"", false},
      // A wrong kind ends the root's reading before "type".
      {R"({"tables": [], "type": "quorvan database schema vr. 1.0"})", false},
  };
  // Only an object with the exact type text parses. Unknown members are skipped, and members may
  // come before "type". Empty input, an unclosed object and a top-level array all give null.
  for (const auto& test : cases)
    EXPECT_EQ(test.parsed, static_cast<bool>(SParseSchema(TString::FromUtf8(test.json))))
        << test.json;

  // After "type", a wrong kind ends the root's reading: what follows is not read.
  const TRefPtr<TSchema> schema =
      SParseSchema(Document("[]", R"({"i": {"sql": "", "columns": []}})"));
  ASSERT_TRUE(schema);
  EXPECT_TRUE(schema->mTables.empty());
  EXPECT_TRUE(schema->mIndices.empty());
}

TEST(DbSchemaTest, WrongKindsEndTheirObjectOnly) {
  // A wrong kind ends only the object that holds it. Parts read before it stay, the object is
  // still added, and values that are not objects are skipped within tables and within a column
  // list.
  const TRefPtr<TSchema> schema = SParseSchema(Document(
      R"({
        "a": {"sql": "A", "virtual?": "yes", "columns": [{"name": "x"}]},
        "b": {"columns": [
          {"name": "Integer", "type": "Integer", "not-null?": true},
          {"name": "five", "type": 5, "collation": "BINARY", "not-null?": true},
          7,
          {"type": "Text", "name": "last", "default-value": null, "primary-key?": true}
        ], "sql": "B"},
        "skipped": "not an object",
        "c": {"columns": {}, "sql": "C"}
      })",
      R"({
        "i": {"columns": ["x", 3, "y"], "sql": "I"},
        "j": [],
        "k": {"sql": 1, "columns": ["never read"]}
      })"));
  ASSERT_TRUE(schema);
  ASSERT_EQ(3u, schema->mTables.size());
  // In "a", "virtual?" is a string, so reading stops after sql "A": virtual stays false and the
  // columns are never read.
  const TTable& a = schema->mTables[0];
  EXPECT_EQ(TString("a"), a.mName);
  EXPECT_EQ(TString("A"), a.mSql);
  EXPECT_FALSE(a.mVirtual);
  EXPECT_TRUE(a.mColumns.empty());

  const TTable& b = schema->mTables[1];
  EXPECT_EQ(TString("B"), b.mSql);
  // In "b", the unknown type name "Integer" gives None. The number type of "five" ends that column
  // with only its name read. The 7 is not added. The null default value of "last" ends it before
  // "primary-key?".
  ASSERT_EQ(3u, b.mColumns.size());
  EXPECT_EQ(TType::None, b.mColumns[0].mType);
  EXPECT_TRUE(b.mColumns[0].mNotNull);
  EXPECT_EQ(TString("five"), b.mColumns[1].mName);
  EXPECT_EQ(TType::None, b.mColumns[1].mType);
  EXPECT_EQ(TString(""), b.mColumns[1].mCollation);
  EXPECT_FALSE(b.mColumns[1].mNotNull);
  EXPECT_EQ(TType::Text, b.mColumns[2].mType);
  EXPECT_EQ(TString("last"), b.mColumns[2].mName);
  EXPECT_FALSE(b.mColumns[2].mPrimaryKey);

  // In "c", an object in place of the columns array ends the table before "sql" is read.
  const TTable& c = schema->mTables[2];
  EXPECT_TRUE(c.mColumns.empty());
  EXPECT_EQ(TString(""), c.mSql);

  // An index's non-string column becomes an empty name in its place, "j" is skipped for not being
  // an object, and "k" ends at its numeric sql but is still added by name.
  ASSERT_EQ(2u, schema->mIndices.size());
  EXPECT_EQ((std::vector<TString>{"x", "", "y"}), schema->mIndices[0].mColumns);
  EXPECT_EQ(TString("I"), schema->mIndices[0].mSql);
  EXPECT_EQ(TString("k"), schema->mIndices[1].mName);
  EXPECT_TRUE(schema->mIndices[1].mColumns.empty());
}

TEST(DbSchemaTest, TypeNames) {
  const char* names[] = {"None", "Blob", "Bool", "DateTime", "Date", "Int", "Numeric", "Text"};
  // Names map to the enum values 0 to 7 in this order; matching is exact, so any other case or a
  // trailing space gives None.
  for (int value = 0; value < 8; ++value)
    EXPECT_EQ(static_cast<TType>(value), NDbSchema::STypeFromName(names[value])) << names[value];
  for (const char* other : {"int", "TEXT", "Integer", "", "Date "})
    EXPECT_EQ(TType::None, NDbSchema::STypeFromName(other)) << other;
}

TEST(DbSchemaTest, SortingFoldsAsciiCaseOnly) {
  TSchema schema;
  for (const char* name : {"b", "_a", "A", "\xC3\xA4", "B"})
    schema.mTables.push_back(TTable{TString::FromUtf8(name), false, {}, ""});
  schema.mTables[0].mColumns = {Column("Z", TType::Int), Column("y", TType::Int),
                                Column("_", TType::Int)};
  schema.mIndices = {TIndex{"z", {"b", "A"}, ""}, TIndex{"Y", {}, ""}};
  // Tables, each table's columns, indices and each index's column list are all sorted, and ASCII
  // letters are compared as lower case.
  SSortSchema(schema);
  std::vector<std::string> tables;
  for (const TTable& table : schema.mTables)
    tables.push_back(Utf8(table.mName));
  // '_' sorts before letters once they fold to lower case; equal names keep
  // their order.
  EXPECT_EQ((std::vector<std::string>{"_a", "A", "b", "B", "\xC3\xA4"}), tables);
  // The table first named "b" sits at index 2 after sorting, with its columns reordered to "_",
  // "y", "Z".
  const TTable& b = schema.mTables[2];
  EXPECT_EQ(TString("_"), b.mColumns[0].mName);
  EXPECT_EQ(TString("y"), b.mColumns[1].mName);
  EXPECT_EQ(TString("Y"), schema.mIndices[0].mName);
  // "Y" comes before "z", so the index named "z" moves to index 1, and its column list is now in
  // the order "A", "b".
  EXPECT_EQ((std::vector<TString>{"A", "b"}), schema.mIndices[1].mColumns);
}

TEST(DbSchemaTest, EqualityAfterSorting) {
  // Each variant starts from a fresh sample and applies one change to it.
  const auto variant = [](auto change) {
    TRefPtr<TSchema> schema = SampleSchema();
    change(*schema);
    return schema;
  };
  const struct {
    const char* name;
    TRefPtr<TSchema> other;
    bool equal;
  } cases[] = {
      {"case of table, column and index names", variant([](TSchema& s) {
         s.mTables[0].mName = "FILES";
         s.mTables[0].mColumns[1].mName = "Name";
         s.mIndices[0].mName = "Files_Name";
       }),
       true},
      {"order of tables, columns and indices", variant([](TSchema& s) {
         std::swap(s.mTables[0], s.mTables[1]);
         // After the tables swap, index 1 holds "files", so its two columns are swapped.
         std::swap(s.mTables[1].mColumns[0], s.mTables[1].mColumns[1]);
         std::swap(s.mIndices[0].mColumns[0], s.mIndices[0].mColumns[1]);
       }),
       true},
      {"sql texts, case of collation and default value", variant([](TSchema& s) {
         s.mTables[0].mSql = "other";
         s.mIndices[0].mSql = "other";
         s.mTables[0].mColumns[1].mCollation = "nocase";
         s.mTables[0].mColumns[1].mDefaultValue = "'X'";
       }),
       true},
      {"case of an index's column names",
       variant([](TSchema& s) { s.mIndices[0].mColumns[0] = "Name"; }), false},
      {"a column's type",
       variant([](TSchema& s) { s.mTables[0].mColumns[0].mType = TType::Numeric; }), false},
      {"a flag", variant([](TSchema& s) { s.mTables[0].mColumns[0].mAutoIncrement = false; }),
       false},
      {"virtual", variant([](TSchema& s) { s.mTables[1].mVirtual = false; }), false},
      {"one column more",
       variant([](TSchema& s) { s.mTables[1].mColumns.push_back(Column("x", TType::Int)); }),
       false},
      {"one index less", variant([](TSchema& s) { s.mIndices.clear(); }), false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TRefPtr<TSchema> sample = SampleSchema();
    // Both sides are sorted first, because equality compares element by element in order; != must
    // give the opposite of ==.
    SSortSchema(*sample);
    SSortSchema(*test.other);
    EXPECT_EQ(test.equal, *sample == *test.other);
    EXPECT_NE(test.equal, *sample != *test.other);
  }

  // Without sorting, order counts.
  TRefPtr<TSchema> swapped = SampleSchema();
  std::swap(swapped->mTables[0], swapped->mTables[1]);
  // With the tables swapped and nothing sorted, the two schemas compare unequal.
  EXPECT_FALSE(*SampleSchema() == *swapped);
  SSortSchema(*swapped);
  TRefPtr<TSchema> sorted = SampleSchema();
  SSortSchema(*sorted);
  EXPECT_TRUE(*sorted == *swapped);
}

} // namespace
