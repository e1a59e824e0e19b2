// NDbSchema: JSON form, canonical order and equality of schema descriptions.

#include "quorvan/database/DbSchema.h"

#include "Kestos/values/JsonHelpers.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <string>

namespace NDbSchema {

namespace {

// Written as the document's "type" member and compared exactly by SParseSchema, so a document
// carrying any other string is rejected.
constexpr const char* kSchemaType = "quorvan database schema vr. 1.0";

// Indexed by the TType value: STypeName maps a value to its entry and STypeFromName maps a
// position back, so this order must follow the enum's.
constexpr std::array<const char*, 8> kTypeNames = {"None", "Blob", "Bool",    "DateTime",
                                                   "Date", "Int",  "Numeric", "Text"};

// A value outside the table gives an empty name rather than reading past the array; STypeFromName
// matches no entry to it and returns None.
const char* STypeName(TType type) {
  const auto value = static_cast<std::int32_t>(type);
  if (value < 0 || value >= static_cast<std::int32_t>(kTypeNames.size()))
    return "";
  return kTypeNames[static_cast<std::size_t>(value)];
}

//===----------------------------------------------------------------------===//
// Writing
//===----------------------------------------------------------------------===//

using TAllocator = rapidjson::Document::AllocatorType;

// The Value constructor that takes an allocator copies the bytes into the document, so the local
// utf8 may die here. The fixed names elsewhere use StringRef, which does not copy and needs
// strings that outlive the document.
rapidjson::Value SJsonString(const TString& text, TAllocator& allocator) {
  const std::string utf8 = text.ToUtf8String();
  return rapidjson::Value(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()), allocator);
}

// Name, type and collation are always written. The flags are written only when true and the
// default only when non-empty, so a reader finds those members absent for false or empty values.
rapidjson::Value SColumnToJson(const TColumn& column, TAllocator& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  object.AddMember("name", SJsonString(column.mName, allocator), allocator);
  object.AddMember("type", rapidjson::StringRef(STypeName(column.mType)), allocator);
  object.AddMember("collation", SJsonString(column.mCollation, allocator), allocator);
  if (column.mNotNull)
    object.AddMember("not-null?", true, allocator);
  if (column.mPrimaryKey)
    object.AddMember("primary-key?", true, allocator);
  if (column.mAutoIncrement)
    object.AddMember("auto-inc?", true, allocator);
  if (column.mDefaultValue.GetLength() > 0)
    object.AddMember("default-value", SJsonString(column.mDefaultValue, allocator), allocator);
  return object;
}

// The name is not stored in the object: SSchemaToJson uses it as the key in "tables", and
// SReadTables takes it back from that key.
rapidjson::Value STableToJson(const TTable& table, TAllocator& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  object.AddMember("virtual?", table.mVirtual, allocator);
  object.AddMember("sql", SJsonString(table.mSql, allocator), allocator);
  rapidjson::Value columns(rapidjson::kArrayType);
  for (const TColumn& column : table.mColumns)
    columns.PushBack(SColumnToJson(column, allocator), allocator);
  object.AddMember("columns", columns, allocator);
  return object;
}

// As with tables, the index name becomes its key in "indices".
rapidjson::Value SIndexToJson(const TIndex& index, TAllocator& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  object.AddMember("sql", SJsonString(index.mSql, allocator), allocator);
  rapidjson::Value columns(rapidjson::kArrayType);
  for (const TString& column : index.mColumns)
    columns.PushBack(SJsonString(column, allocator), allocator);
  object.AddMember("columns", columns, allocator);
  return object;
}

//===----------------------------------------------------------------------===//
// Reading
//===----------------------------------------------------------------------===//

template <typename T>
TRefPtr<NJson::TAbstractMapSpecMapping>
SMapping(T& target, typename NJsonImpl::TMapSpecMapping<T>::TReader reader) {
  // The mapping keeps a pointer to target, so target must outlive the SReadMembers call over the
  // spec built from it; each caller keeps its locals in scope for that.
  return TRefPtr<NJson::TAbstractMapSpecMapping>(
      new NJsonImpl::TMapSpecMapping<T>(&target, reader));
}

// Uses the stored length, so a key with an embedded null keeps its full text.
TString SMemberName(const rapidjson::Value& name) {
  return TString::FromUtf8(name.GetString(), name.GetStringLength());
}

// An unknown name is not an error: it reads as None and returns true. Only a non-string fails.
bool SReadType(const rapidjson::Value& value, TType& target) {
  if (!value.IsString())
    return false;
  target = STypeFromName(std::string_view(value.GetString(), value.GetStringLength()));
  return true;
}

// Fills a local vector and assigns it at the end, so target's earlier columns are replaced rather
// than appended to.
bool SReadColumns(const rapidjson::Value& value, std::vector<TColumn>& target) {
  if (!value.IsArray())
    return false;
  std::vector<TColumn> columns;
  for (const rapidjson::Value& element : value.GetArray()) {
    // Left open by the format: an element that is not an object is skipped.
    if (!element.IsObject())
      continue;
    TColumn column;
    const NJson::TMapSpec members = {
        {"name", SMapping(column.mName, &NJson::SReadString)},
        {"type", SMapping(column.mType, &SReadType)},
        {"collation", SMapping(column.mCollation, &NJson::SReadString)},
        {"default-value", SMapping(column.mDefaultValue, &NJson::SReadString)},
        {"primary-key?", SMapping(column.mPrimaryKey, &NJson::SReadBool)},
        {"auto-inc?", SMapping(column.mAutoIncrement, &NJson::SReadBool)},
        {"not-null?", SMapping(column.mNotNull, &NJson::SReadBool)}};
    // A member of the wrong kind ends this column only.
    NJson::SReadMembers(element, members);
    columns.push_back(std::move(column));
  }
  target = std::move(columns);
  return true;
}

// Unlike SReadColumns, this appends to target. Each object-valued member becomes a table named
// after its key; other members are skipped.
bool SReadTables(const rapidjson::Value& value, std::vector<TTable>& target) {
  if (!value.IsObject())
    return false;
  for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
    if (!member->value.IsObject())
      continue;
    TTable table;
    table.mName = SMemberName(member->name);
    const NJson::TMapSpec members = {{"virtual?", SMapping(table.mVirtual, &NJson::SReadBool)},
                                     {"columns", SMapping(table.mColumns, &SReadColumns)},
                                     {"sql", SMapping(table.mSql, &NJson::SReadString)}};
    NJson::SReadMembers(member->value, members);
    target.push_back(std::move(table));
  }
  return true;
}

// Same shape as SReadTables: one index per object-valued member, appended and named by its key.
bool SReadIndices(const rapidjson::Value& value, std::vector<TIndex>& target) {
  if (!value.IsObject())
    return false;
  for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
    if (!member->value.IsObject())
      continue;
    TIndex index;
    index.mName = SMemberName(member->name);
    const NJson::TMapSpec members = {
        {"sql", SMapping(index.mSql, &NJson::SReadString)},
        {"columns", SMapping(index.mColumns, &NJson::SReadStringArray)}};
    NJson::SReadMembers(member->value, members);
    target.push_back(std::move(index));
  }
  return true;
}

//===----------------------------------------------------------------------===//
// Order and equality
//===----------------------------------------------------------------------===//

// _wcsicmp in the C locale: A-Z fold to a-z, then the UTF-16 units compare.
int SCompareNoCase(const TString& a, const TString& b) {
  // Only ASCII A-Z fold; every other unit compares raw. For "a_b" against "aB", '_' (0x5F) is
  // below 'b' (0x62), so "a_b" sorts first.
  const auto fold = [](char16_t unit) -> std::uint32_t {
    return unit >= u'A' && unit <= u'Z' ? unit - u'A' + u'a' : unit;
  };
  const char16_t* pa = a.GetBuffer();
  const char16_t* pb = b.GetBuffer();
  // Both buffers are walked up to their null terminators. A prefix sorts first because its 0 is
  // below the other's unit, so "ab" comes before "abc"; equal strings reach 0 together.
  for (;; ++pa, ++pb) {
    const std::uint32_t ca = fold(*pa);
    const std::uint32_t cb = fold(*pb);
    if (ca != cb)
      return ca < cb ? -1 : 1;
    if (ca == 0)
      return 0;
  }
}

bool SLessNoCase(const TString& a, const TString& b) {
  return SCompareNoCase(a, b) < 0;
}

// Equality lowers with TString::ToLower, not with SCompareNoCase's ASCII fold.
bool SEqualLower(const TString& a, const TString& b) {
  return a.ToLower() == b.ToLower();
}

} // namespace

// This is an exact, case-sensitive match, so "int" or any unlisted name gives None.
TType STypeFromName(std::string_view name) {
  for (std::size_t i = 0; i < kTypeNames.size(); ++i)
    if (name == kTypeNames[i])
      return static_cast<TType>(i);
  return TType::None;
}

// Members are written in the vectors' order, so call SSortSchema first if output should not depend
// on it.
TString SSchemaToJson(const TSchema& schema) {
  rapidjson::Document document(rapidjson::kObjectType);
  TAllocator& allocator = document.GetAllocator();
  rapidjson::Value tables(rapidjson::kObjectType);
  for (const TTable& table : schema.mTables)
    tables.AddMember(SJsonString(table.mName, allocator), STableToJson(table, allocator),
                     allocator);
  rapidjson::Value indices(rapidjson::kObjectType);
  for (const TIndex& index : schema.mIndices)
    indices.AddMember(SJsonString(index.mName, allocator), SIndexToJson(index, allocator),
                      allocator);
  document.AddMember("type", rapidjson::StringRef(kSchemaType), allocator);
  document.AddMember("tables", tables, allocator);
  document.AddMember("indices", indices, allocator);
  return TString::FromUtf8(NJson::SWriteToUtf8(document, true));
}

// Returns null when the text is not a JSON object, or when its "type" is missing or differs from
// kSchemaType. Members are read before the type check, so a rejected document's contents are
// discarded.
TRefPtr<TSchema> SParseSchema(const TString& json) {
  rapidjson::Document document;
  if (!NJson::SParse(json, document) || !document.IsObject())
    return {};
  TRefPtr<TSchema> schema(new TSchema);
  TString type;
  const NJson::TMapSpec members = {{"type", SMapping(type, &NJson::SReadString)},
                                   {"tables", SMapping(schema->mTables, &SReadTables)},
                                   {"indices", SMapping(schema->mIndices, &SReadIndices)}};
  NJson::SReadMembers(document, members);
  if (type != kSchemaType)
    return {};
  return schema;
}

// Stable sorts keep names that differ only in ASCII case in their incoming order. The operator==
// below compare vectors element by element, so two schemas listing the same items in different
// orders are unequal until both are sorted.
void SSortSchema(TSchema& schema) {
  for (TTable& table : schema.mTables)
    std::stable_sort(
        table.mColumns.begin(), table.mColumns.end(),
        [](const TColumn& a, const TColumn& b) { return SLessNoCase(a.mName, b.mName); });
  for (TIndex& index : schema.mIndices)
    std::stable_sort(index.mColumns.begin(), index.mColumns.end(), &SLessNoCase);
  std::stable_sort(schema.mTables.begin(), schema.mTables.end(),
                   [](const TTable& a, const TTable& b) { return SLessNoCase(a.mName, b.mName); });
  std::stable_sort(schema.mIndices.begin(), schema.mIndices.end(),
                   [](const TIndex& a, const TIndex& b) { return SLessNoCase(a.mName, b.mName); });
}

// Name, collation and default ignore case; the type and the three flags must match exactly.
bool operator==(const TColumn& a, const TColumn& b) {
  return SEqualLower(a.mName, b.mName) && a.mType == b.mType &&
         SEqualLower(a.mCollation, b.mCollation) && a.mNotNull == b.mNotNull &&
         a.mPrimaryKey == b.mPrimaryKey && a.mAutoIncrement == b.mAutoIncrement &&
         SEqualLower(a.mDefaultValue, b.mDefaultValue);
}

// SQL text is not compared, only name, virtual flag and the columns in order.
bool operator==(const TTable& a, const TTable& b) {
  return SEqualLower(a.mName, b.mName) && a.mVirtual == b.mVirtual && a.mColumns == b.mColumns;
}

// Index SQL is ignored too; column names use TString's own equality, without lowering.
bool operator==(const TIndex& a, const TIndex& b) {
  return SEqualLower(a.mName, b.mName) && a.mColumns == b.mColumns;
}

bool operator==(const TSchema& a, const TSchema& b) {
  return a.mTables == b.mTables && a.mIndices == b.mIndices;
}

} // namespace NDbSchema
