/*
 * Checks the SQL functions and the cmp_logical collation that registerLibrary installs on a SQLite
 * connection, by running SELECT statements and comparing the text of each result. The functions
 * convert between four-character codes and integers, look up metadata keys, and map file type
 * codes to sorting weights, short names and file kinds. Unknown file types fall back to a default
 * value and log a warning, which two tests capture. The last tests cover the search term width
 * rule and the script class lookup it draws on.
 */
#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"

#include "SqliteConnection.h"

#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string kNotFourChars = "error: argument must be a 4-char long string";

class LibrarySqlFunctions : public ::testing::Test {
protected:
  // Every query needs the library functions, so the fixture registers them on each fresh
  // connection before the test body runs.
  void SetUp() override { mDb.registerLibrary(); }
  vesktest::SqliteConnection mDb;
};

TEST_F(LibrarySqlFunctions, ResultsThroughAConnection) {
  // Each case pairs an expression with the text the connection reports for it, either the value or
  // the error message.
  struct Case {
    const char* sql;
    std::string expected;
  };
  // A code packs four bytes big-endian into a signed 32-bit value: '----' is 0x2D2D2D2D =
  // 757935405, and x'ff000000' has its top bit set, so it reads as -16777216. Any input that is
  // not exactly four bytes, NULL and the empty string included, fails with the error text.
  const Case cases[] = {
      {"str2fourcc('plug')", "1886156135"},
      {"str2fourcc('----')", "757935405"},
      {"str2fourcc(x'ff000000')", "-16777216"}, // sign-extended
      {"str2fourcc('é12')", "-1012321998"},     // four bytes, three characters
      {"str2fourcc(1234)", "825373492"},        // the text form of the number
      {"str2fourcc('abc')", kNotFourChars},
      {"str2fourcc('abcde')", kNotFourChars},
      {"str2fourcc('')", kNotFourChars},
      {"str2fourcc(NULL)", kNotFourChars},
      {"str2fourcc(x'00000000')", "0"},
      {"fourcc2str(1886156135)", "plug"},
      {"quote(fourcc2str(0))", "'    '"},
      {"hex(fourcc2str(-1))", "20202020"},
      {"hex(fourcc2str(2132746305))", "7F202041"}, // 0x7F stays, 0x1F does not
      {"fourcc2str(str2fourcc('UID '))", "UID "},
      {"fourcc2str(NULL)", "    "},
      {"metadatakeyid('device-id')", "1148602724"},
      {"metadatakeyid('uid')", "1430864928"},
      {"metadatakeyid('x')", "NULL"},
      {"metadatakeyid('Device-Id')", "NULL"},
      {"metadatakeyid('')", "NULL"},
      {"metadatakeyid(NULL)", "NULL"},
      {"metadatakeytype(metadatakeyid('builtin-content'))", "int"},
      {"metadatakeytype(metadatakeyid('device-id'))", "string"},
      {"quote(metadatakeytype(str2fourcc('----')))", "''"},
      {"quote(metadatakeytype(NULL))", "''"},
      {"metadatakeyname(str2fourcc('UID '))", "uid"},
      {"quote(metadatakeyname(1))", "''"},
      {"metadatakeyistransient(str2fourcc('UKey'))", "0"},
      {"metadatakeyistransient(str2fourcc('DvId'))", "1"},
      {"metadatakeyistransient(str2fourcc('----'))", "0"},
      {"metadatakeyistransient(5)", "0"},
      {"sortingWeight_default(str2fourcc('----'), 0)", "20"},
      {"sortingWeight_default(str2fourcc('qdg-'), str2fourcc('drdp'))", "11"},
      {"sortingWeight_drumsLabel(str2fourcc('qdg-'), str2fourcc('drdp'))", "7"},
      {"sortingWeight_zolLabel(str2fourcc('dfld'), str2fourcc('zlSD'))", "7"},
      {"sortingWeight_zolLabel(str2fourcc('plug'), 0)", "14"},
      {"fileTypeShortName(str2fourcc('plug'), 0, 16)", "VST3"},
      {"fileTypeShortName(str2fourcc('qvs-'), str2fourcc('qvsB'), 0)", "Backup Vesk Set"},
      {"fileTypeShortName(str2fourcc('----'), 0, 0)", "---"},
      {"str2fourcc('a', 'b')", "error: wrong number of arguments to function str2fourcc()"},
      {"sortingWeight_default(1)",
       "error: wrong number of arguments to function sortingWeight_default()"},
  };
  // Converting back turns the bytes 0x00, 0x1F and 0xFF into spaces, so 0, -1 and NULL all give
  // four spaces while 0x7F is kept. metadatakeyid matches names exactly: 'device-id' gives the
  // code of "DvId", 0x44766964 = 1148602724.
  for (const Case& c : cases)
    EXPECT_EQ(mDb.value(std::string("SELECT ") + c.sql), c.expected) << c.sql;
}

TEST_F(LibrarySqlFunctions, UnknownTypesWarnAndFallBack) {
  logtest::CapturedLines lines;
  // Type code 1 is not a known file type, so the weight falls back to 99 and the short name to an
  // empty string, and each call logs the same warning once.
  EXPECT_EQ(mDb.value("SELECT sortingWeight_default(1, 0)"), "99");
  EXPECT_EQ(mDb.value("SELECT quote(fileTypeShortName(1, 0, 0))"), "''");
  EXPECT_EQ(lines.Lines(), std::vector<std::string>(2, "warning: Unknown file typeId: 1"));
}

TEST_F(LibrarySqlFunctions, CollationOrdersNaturallyAndFunctionsAreDeterministic) {
  // The collation ignores case and compares digit runs by value, so "file1" < "File2" < "file10",
  // and "a01" equals "a1".
  EXPECT_EQ(mDb.rows("SELECT column1 FROM (VALUES ('file10'), ('File2'), ('file1'), ('a'))"
                     " ORDER BY column1 COLLATE cmp_logical"),
            (std::vector<std::string>{"a", "file1", "File2", "file10"}));
  EXPECT_EQ(mDb.value("SELECT 'Loop' = 'lOOP' COLLATE cmp_logical"), "1");
  EXPECT_EQ(mDb.value("SELECT 'a01' = 'a1' COLLATE cmp_logical"), "1");
  // Only deterministic functions may stand in an index expression.
  mDb.exec("CREATE TABLE t(x); CREATE INDEX t_code ON t(str2fourcc(x), "
           "fileTypeShortName(x, 0, 0), metadatakeyid(x), fourcc2str(x))");
}

// Exposes SMapFileTypeToFileKind to SQL, passing the argument through as a 64-bit integer.
void mapFileTypeToFileKind(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_int64(context, SMapFileTypeToFileKind(sqlite3_value_int64(argv[0])));
}

TEST_F(LibrarySqlFunctions, FileKindMappingTakesTheLowThirtyTwoBits) {
  sqlite3_create_function(mDb.get(), "map_filetype_to_filekind", 1, SQLITE_UTF8, nullptr,
                          &mapFileTypeToFileKind, nullptr, nullptr);
  EXPECT_EQ(mDb.value("SELECT map_filetype_to_filekind(str2fourcc('tmpl'))"), "512");
  // Adding 7 << 32 changes only the high bits, and the result equals the one for 'dfld' alone, so
  // the mapping reads just the low 32 bits.
  EXPECT_EQ(mDb.value("SELECT map_filetype_to_filekind((7 << 32) + str2fourcc('dfld'))"), "256");
  EXPECT_EQ(mDb.value("SELECT map_filetype_to_filekind(str2fourcc('plug'))"), "32768");
  logtest::CapturedLines lines;
  // -1 truncates to 0xFFFFFFFF = 4294967295, an unknown type, which maps to 0 and logs that
  // number.
  EXPECT_EQ(SMapFileTypeToFileKind(-1), 0u);
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{"warning: Unknown file typeId: 4294967295"});
}

TEST(SearchTerms, UsableWhenLongOrWideEnough) {
  struct Case {
    std::string term;
    bool usable;
  };
  const Case cases[] = {
      {"", false},
      {"ab", false},
      {"abc", true},
      {"éé", false},          // two code points of width 1
      {"\u4e2d", false},      // one ideograph: width 2
      {"\u4e2d\u6587", true}, // two ideographs
      {"\u4e2da", true},
      {"\ud55c", false}, // a Hangul syllable counts 2
      {"\ud55ca", true},
      {"\u1100\u1100", false}, // jamo count 1
      {"\u30a2\u30a4", false}, // kana count 1
      {"\u30a2\u30a4\u30a6", true},
      {"\U0001F600", false}, // a pictograph counts 2
      {"\U0001F600a", true},
      {std::string(9, '\x01'), true},   // more than 8 bytes, whatever they are
      {std::string("\xff\xff"), false}, // malformed: no crash
      {std::string("a\0b", 3), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SIsSearchTermUsable(c.term), c.usable) << c.term;
}

TEST(SearchTerms, ScriptClassesSelectTheirValue) {
  // Six distinct values show which slot each code point selects. The cases sit on range edges:
  // 0xD7AF gives 13, like 0xAC00, and 0xD7B0 gives 12, like 0x1100.
  const TScriptClassValues values{10, 11, 12, 13, 14, 15};
  const std::pair<char32_t, int> cases[] = {
      {U'A', 10},    {0x10FF, 10},  {0x1100, 12},  {0x11FF, 12},  {0x2E80, 11},  {0x2FDF, 11},
      {0x2FE0, 10},  {0x3000, 11},  {0x3042, 14},  {0x3131, 12},  {0x31C0, 11},  {0x31F0, 14},
      {0x3200, 11},  {0x4DBF, 11},  {0x4E00, 11},  {0x9FFF, 11},  {0xA960, 12},  {0xAC00, 13},
      {0xD7AF, 13},  {0xD7B0, 12},  {0xF900, 11},  {0xFE30, 11},  {0xFE50, 10},  {0x2600, 15},
      {0x27BF, 15},  {0x1B000, 14}, {0x1F200, 11}, {0x1F300, 15}, {0x1F6FF, 15}, {0x1F700, 10},
      {0x1F900, 15}, {0x20000, 11}, {0x2A6E0, 10}, {0x2A700, 11}, {0x2FA1F, 11}, {0x110000, 10},
  };
  for (const auto& [codePoint, expected] : cases)
    EXPECT_EQ(SSelectByScriptClass(values, codePoint), expected)
        << std::hex << std::uint32_t(codePoint);
}

} // namespace
