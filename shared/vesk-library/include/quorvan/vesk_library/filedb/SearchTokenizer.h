//===- quorvan/vesk_library/filedb/SearchTokenizer.h - Full-text tokenizer -*- C++ -*-//
//
// The FTS3/FTS4 tokenizer of the library's search table. It cuts text into
// runs of word bytes and each run into pieces at case changes, at digit runs
// and at Unicode word boundaries, and emits each piece and, after each piece
// but the last, the rest of the run from that piece on, ASCII upper-case
// lowered. Registered per connection under the name "QuorvanTokenizer" with
// "SELECT fts3_tokenizer(name, pointer)". Also the bound on the length of a
// run that the library's search text and search terms share.
//
// Thread-safety: the module record is a constant; a tokenizer and its
// cursors are used by one thread at a time, as SQLite uses a table's
// tokenizer (the tokenizer keeps the last closed cursor for its next text).
// The functions are pure.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FILEDB_SEARCHTOKENIZER_H
#define QUORVAN_VESK_LIBRARY_FILEDB_SEARCHTOKENIZER_H

#include <cstddef>
#include <string>
#include <string_view>

// SQLite's tokenizer interface (fts3_tokenizer.h, which Debian does not
// install), as SQLite publishes it.
extern "C" {
typedef struct sqlite3_tokenizer_module sqlite3_tokenizer_module;
typedef struct sqlite3_tokenizer sqlite3_tokenizer;
typedef struct sqlite3_tokenizer_cursor sqlite3_tokenizer_cursor;

struct sqlite3_tokenizer_module {
  int iVersion;
  int (*xCreate)(int argc, const char* const* argv, sqlite3_tokenizer** ppTokenizer);
  int (*xDestroy)(sqlite3_tokenizer* pTokenizer);
  int (*xOpen)(sqlite3_tokenizer* pTokenizer, const char* pInput, int nBytes,
               sqlite3_tokenizer_cursor** ppCursor);
  int (*xClose)(sqlite3_tokenizer_cursor* pCursor);
  int (*xNext)(sqlite3_tokenizer_cursor* pCursor, const char** ppToken, int* pnBytes,
               int* piStartOffset, int* piEndOffset, int* piPosition);
  int (*xLanguageid)(sqlite3_tokenizer_cursor* pCsr, int iLangid);
};

struct sqlite3_tokenizer {
  const sqlite3_tokenizer_module* pModule;
};

struct sqlite3_tokenizer_cursor {
  sqlite3_tokenizer* pTokenizer;
};
}

/// The module record (version 0, no language id), for fts3_tokenizer.
const sqlite3_tokenizer_module* SQuorvanTokenizerModule();

/// Whether the tokenizer keeps \p b in its runs: bytes from 0x80, ASCII
/// letters and digits, '@' and '#'.
bool SIsSearchWordByte(unsigned char b);

/// The longest run, in bytes, that the library writes into its search text
/// and that a word of a search term keeps; longer runs are cut there on both
/// sides alike, so that a cut word still finds what was written. The
/// tokenizer's output grows with the square of a run's length (a piece and
/// the rest of the run for every piece); 255 bytes hold any name that a
/// Linux file system stores, so no word of a file name is cut, while an odd
/// metadata value of unbroken text costs no more than the longest name.
inline constexpr std::size_t kMaxSearchWordBytes = 255;

/// Where the run that starts at \p start of \p text, longer than
/// kMaxSearchWordBytes, is cut: that many bytes on, moved back over at most
/// three continuation bytes so that no UTF-8 sequence is split.
std::size_t SSearchWordCut(std::string_view text, std::size_t start);

/// Cuts every run of \p text that is longer than kMaxSearchWordBytes where
/// SSearchWordCut says; false, and \p text untouched, when none is.
bool SCutLongSearchWords(std::string& text);

#endif // QUORVAN_VESK_LIBRARY_FILEDB_SEARCHTOKENIZER_H
