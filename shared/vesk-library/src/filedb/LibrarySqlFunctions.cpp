//===- LibrarySqlFunctions.cpp - SQL functions of the library database ----===//

#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"

#include "quorvan/string/CompareLogical.h"
#include "quorvan/vesk_library/FileKinds.h"
#include "quorvan/vesk_library/MetadataKeys.h"

#include <sqlite3.h>

#include <string_view>

namespace {

using namespace quorvan::vesk_library;

constexpr const char* kWrongArgumentCount = "wrong number of arguments";
constexpr const char* kWrongArgumentCountTwo = "wrong number of arguments (2 expected)";
constexpr const char* kNotFourChars = "argument must be a 4-char long string";

// sqlite3_value_int yields a 32-bit int, and NULL reads as 0. The cast keeps all 32 bits, so the
// negative numbers str2fourcc gives for codes with the top bit set map back to the same unsigned
// code.
std::uint32_t argumentCode(sqlite3_value* value) {
  return static_cast<std::uint32_t>(sqlite3_value_int(value));
}

void str2fourcc(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1) {
    sqlite3_result_error(context, kWrongArgumentCount, -1);
    return;
  }
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_error(context, kNotFourChars, -1);
    return;
  }
  const unsigned char* text = sqlite3_value_text(argv[0]);
  if (!text) {
    sqlite3_result_error_nomem(context);
    return;
  }
  // sqlite3_value_bytes is read after sqlite3_value_text, so it counts the UTF-8 bytes of the text
  // just obtained. A non-ASCII character therefore uses more than one of the four bytes.
  if (sqlite3_value_bytes(argv[0]) != 4) {
    sqlite3_result_error(context, kNotFourChars, -1);
    return;
  }
  const std::uint32_t code = (std::uint32_t(text[0]) << 24) | (std::uint32_t(text[1]) << 16) |
                             (std::uint32_t(text[2]) << 8) | std::uint32_t(text[3]);
  // Stored as the signed 32-bit value, so a code whose first byte is 0x80 or above comes out
  // negative. This matches how argumentCode reads codes back.
  sqlite3_result_int64(context, static_cast<std::int32_t>(code));
}

void fourcc2str(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1) {
    sqlite3_result_error(context, kWrongArgumentCount, -1);
    return;
  }
  const std::uint32_t code = argumentCode(argv[0]);
  char text[4];
  for (int i = 0; i < 4; ++i) {
    const unsigned byte = (code >> (24 - 8 * i)) & 0xFFu;
    // The bytes of the code are unpacked highest first. Any byte outside 0x20..0x7F becomes a
    // space, so the result is always exactly four bytes long.
    text[i] = byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : ' ';
  }
  sqlite3_result_text(context, text, 4, SQLITE_TRANSIENT);
}

void metadatakeyid(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1) {
    sqlite3_result_error(context, kWrongArgumentCount, -1);
    return;
  }
  // A NULL name is as unknown as any other: no result, so NULL.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
    return;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!text) {
    sqlite3_result_error_nomem(context);
    return;
  }
  // The byte count bounds the view, so the name is matched on exactly the bytes sqlite holds.
  const std::string_view name(text, sqlite3_value_bytes(argv[0]));
  const MetadataKey& key = metadataKeys().keyForName(name);
  // For an unknown name no result is set, and sqlite then returns NULL.
  if (key.mId != kNoMetadataKey)
    sqlite3_result_int64(context, key.mId);
}

void metadatakeytype(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1) {
    sqlite3_result_error(context, kWrongArgumentCount, -1);
    return;
  }
  const MetadataKey& key = metadataKeys().keyForId(argumentCode(argv[0]));
  // An unknown id gives an empty string, while a known key whose type is neither integer nor
  // string gives NULL, so callers can tell the two cases apart.
  if (key.mId == kNoMetadataKey)
    sqlite3_result_text(context, "", 0, SQLITE_TRANSIENT);
  else if (key.mType == kMetadataIntegerType)
    sqlite3_result_text(context, "int", 3, SQLITE_TRANSIENT);
  else if (key.mType == kMetadataStringType)
    sqlite3_result_text(context, "string", 6, SQLITE_TRANSIENT);
  else
    sqlite3_result_null(context);
}

void metadatakeyname(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1) {
    sqlite3_result_error(context, kWrongArgumentCount, -1);
    return;
  }
  const MetadataKey& key = metadataKeys().keyForId(argumentCode(argv[0]));
  // For an unknown id this returns the name of the registry's default key. SQLITE_TRANSIENT makes
  // sqlite copy the bytes.
  sqlite3_result_text(context, key.mName.data(), static_cast<int>(key.mName.size()),
                      SQLITE_TRANSIENT);
}

void metadatakeyistransient(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1) {
    sqlite3_result_error(context, kWrongArgumentCount, -1);
    return;
  }
  const MetadataKey& key = metadataKeys().keyForId(argumentCode(argv[0]));
  // A miss always reads as 0, whatever the default key's flag holds.
  sqlite3_result_int64(context, key.mId != kNoMetadataKey && key.mIsTransient ? 1 : 0);
}

// Collation callbacks receive texts that are not NUL-terminated, so the views are built from the
// given sizes.
int cmpLogical(void*, int sizeA, const void* a, int sizeB, const void* b) {
  return quorvan::string::compare_logical(std::string_view(static_cast<const char*>(a), sizeA),
                                          std::string_view(static_cast<const char*>(b), sizeB));
}

void sortingWeightDefaultSql(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 2) {
    sqlite3_result_error(context, kWrongArgumentCountTwo, -1);
    return;
  }
  const std::uint32_t typeId = argumentCode(argv[0]);
  (void)argumentCode(argv[1]);
  sqlite3_result_int64(context, sortingWeightDefault(typeId));
}

void sortingWeightDrumsLabelSql(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 2) {
    sqlite3_result_error(context, kWrongArgumentCountTwo, -1);
    return;
  }
  sqlite3_result_int64(context,
                       sortingWeightDrumsLabel(argumentCode(argv[0]), argumentCode(argv[1])));
}

void sortingWeightZolLabelSql(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 2) {
    sqlite3_result_error(context, kWrongArgumentCountTwo, -1);
    return;
  }
  sqlite3_result_int64(context,
                       sortingWeightZolLabel(argumentCode(argv[0]), argumentCode(argv[1])));
}

void fileTypeShortNameSql(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 3) {
    sqlite3_result_error(context, kWrongArgumentCount, -1);
    return;
  }
  const char* name =
      shortNameForFileType(argumentCode(argv[0]), argumentCode(argv[1]), argumentCode(argv[2]));
  // A length of -1 makes sqlite read up to the terminating NUL, and SQLITE_TRANSIENT makes it copy
  // the text.
  sqlite3_result_text(context, name, -1, SQLITE_TRANSIENT);
}

// SQLITE_DETERMINISTIC lets sqlite reuse a result for equal arguments and allows these functions
// in indexes and CHECK constraints. For that, their results must depend only on their arguments.
void createFunction(sqlite3* db, const char* name, int argc,
                    void (*function)(sqlite3_context*, int, sqlite3_value**)) {
  sqlite3_create_function(db, name, argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, function,
                          nullptr, nullptr);
}

// Both bounds are inclusive.
bool within(char32_t c, char32_t first, char32_t last) {
  return c >= first && c <= last;
}

bool isCjk(char32_t c) {
  return within(c, 0x2E80, 0x2FDF) || within(c, 0x3000, 0x303F) || within(c, 0x31C0, 0x31EF) ||
         within(c, 0x3200, 0x4DBF) || within(c, 0x4E00, 0x9FFF) || within(c, 0xF900, 0xFAFF) ||
         within(c, 0xFE30, 0xFE4F) || within(c, 0x1F200, 0x1F2FF) || within(c, 0x20000, 0x2A6DF) ||
         within(c, 0x2A700, 0x2EBEF) || within(c, 0x2F800, 0x2FA1F);
}

bool isHangulJamo(char32_t c) {
  return within(c, 0x1100, 0x11FF) || within(c, 0x3130, 0x318F) || within(c, 0xA960, 0xA97F) ||
         within(c, 0xD7B0, 0xD7FF);
}

bool isKana(char32_t c) {
  return within(c, 0x3040, 0x30FF) || within(c, 0x31F0, 0x31FF) || within(c, 0x1B000, 0x1B16F);
}

bool isWideSymbol(char32_t c) {
  return within(c, 0x2600, 0x27BF) || within(c, 0x1F300, 0x1F64F) || within(c, 0x1F650, 0x1F67F) ||
         within(c, 0x1F680, 0x1F6FF) || within(c, 0x1F900, 0x1F9FF);
}

} // namespace

// sqlite registers functions and collations per connection, so this must run on each connection
// before any SQL that names these functions or cmp_logical.
void SRegisterFileDatabaseSqlFunctions(sqlite3* db) {
  createFunction(db, "str2fourcc", 1, &str2fourcc);
  createFunction(db, "fourcc2str", 1, &fourcc2str);
  createFunction(db, "metadatakeyid", 1, &metadatakeyid);
  createFunction(db, "metadatakeytype", 1, &metadatakeytype);
  createFunction(db, "metadatakeyname", 1, &metadatakeyname);
  createFunction(db, "metadatakeyistransient", 1, &metadatakeyistransient);
  sqlite3_create_collation(db, "cmp_logical", SQLITE_UTF8, nullptr, &cmpLogical);
  createFunction(db, "sortingWeight_default", 2, &sortingWeightDefaultSql);
  createFunction(db, "sortingWeight_drumsLabel", 2, &sortingWeightDrumsLabelSql);
  createFunction(db, "sortingWeight_zolLabel", 2, &sortingWeightZolLabelSql);
  createFunction(db, "fileTypeShortName", 3, &fileTypeShortNameSql);
}

std::uint32_t SMapFileTypeToFileKind(std::int64_t fileType) {
  // Keeps the low 32 bits, so a negative code from str2fourcc maps to the same file type; for
  // example, -1 becomes 0xFFFFFFFF.
  return fileKindForFileType(static_cast<std::uint32_t>(fileType));
}

int SSelectByScriptClass(const TScriptClassValues& values, char32_t codePoint) {
  // Everything up to 0x10FF lies below every range tested next, so it is classed as other without
  // running the range checks.
  if (codePoint <= 0x10FF)
    return values.mOther;
  if (isCjk(codePoint))
    return values.mCjk;
  if (isHangulJamo(codePoint))
    return values.mHangulJamo;
  if (within(codePoint, 0xAC00, 0xD7AF))
    return values.mHangulSyllables;
  if (isKana(codePoint))
    return values.mKana;
  if (isWideSymbol(codePoint))
    return values.mSymbols;
  return values.mOther;
}

bool SIsSearchTermUsable(std::string_view term) {
  // A term longer than eight bytes is accepted without decoding. A shorter one is accepted only
  // when the widths of its code points, taken by script class from kWidths, add up to more than 2.
  // For example, three code points of width 1 pass, while two do not.
  if (term.size() > 8)
    return true;
  static constexpr TScriptClassValues kWidths{1, 2, 1, 2, 1, 2};
  int width = 0;
  const char* position = term.data();
  const char* end = term.data() + term.size();
  while (position < end) {
    auto [codePoint, after] = SDecodeUtf8CodePoint(position, end);
    width += SSelectByScriptClass(kWidths, codePoint);
    position = after;
  }
  return width > 2;
}
