//===- quorvan/vesk_library/filedb/LibrarySqlFunctions.h - SQL functions -*- C++ -*-//
//
// The application-defined SQL functions and the collation that every
// connection of the library database registers: four-character codes to
// numbers and back, metadata keys by name and id, file-type weights and short
// names, the file kind behind "map_filetype_to_filekind", and the natural
// order "cmp_logical". Also the test whether a search term is long enough to
// be matched against the full-text index. Errors inside the functions become
// SQL errors of the calling statement; nothing throws.
//
// Thread-safety: the functions are pure (the registries they read are built
// once under thread-safe initialisation); registration touches only the given
// connection, which one thread uses at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FILEDB_LIBRARYSQLFUNCTIONS_H
#define QUORVAN_VESK_LIBRARY_FILEDB_LIBRARYSQLFUNCTIONS_H

#include <cstdint>
#include <string_view>

struct sqlite3;

/// Registers "str2fourcc", "fourcc2str", "metadatakeyid", "metadatakeytype",
/// "metadatakeyname", "metadatakeyistransient", the collation "cmp_logical",
/// "sortingWeight_default", "sortingWeight_drumsLabel",
/// "sortingWeight_zolLabel" and "fileTypeShortName", in this order, as
/// deterministic UTF-8 functions. The results of the registrations are not
/// looked at.
void SRegisterFileDatabaseSqlFunctions(sqlite3* db);

/// The body of "map_filetype_to_filekind": the kind of the file type in the
/// low 32 bits of \p fileType.
std::uint32_t SMapFileTypeToFileKind(std::int64_t fileType);

/// One value per script class of a code point.
struct TScriptClassValues {
  int mOther;           ///< everything else, all code points up to 0x10FF
  int mCjk;             ///< CJK ideographs, radicals, strokes, symbols, forms
  int mHangulJamo;      ///< Hangul jamo
  int mHangulSyllables; ///< Hangul syllables
  int mKana;            ///< Hiragana, Katakana and their extensions
  int mSymbols;         ///< miscellaneous symbols, dingbats, pictographs
};

/// The value of \p values that belongs to the script class of \p codePoint.
int SSelectByScriptClass(const TScriptClassValues& values, char32_t codePoint);

/// True for a UTF-8 term longer than 8 bytes, else when its width (2 per
/// wide CJK, Hangul-syllable or symbol code point, 1 per other) exceeds 2.
bool SIsSearchTermUsable(std::string_view term);

#endif // QUORVAN_VESK_LIBRARY_FILEDB_LIBRARYSQLFUNCTIONS_H
