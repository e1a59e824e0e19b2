//===- quorvan/vesk_library/filedb/SearchTokenizer.h - Full-text tokenizer -*- C++ -*-//
//
// The FTS3/FTS4 tokenizer of the library's search table. It cuts text into
// runs of word bytes and each run into pieces at case changes, at digit runs
// and at Unicode word boundaries, and emits each piece and, after each piece
// but the last, the rest of the run from that piece on, ASCII upper-case
// lowered. Registered per connection under the name "QuorvanTokenizer" with
// "SELECT fts3_tokenizer(name, pointer)".
//
// Thread-safety: the module record is a constant; one cursor is used by one
// thread at a time, as SQLite does.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FILEDB_SEARCHTOKENIZER_H
#define QUORVAN_VESK_LIBRARY_FILEDB_SEARCHTOKENIZER_H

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

#endif // QUORVAN_VESK_LIBRARY_FILEDB_SEARCHTOKENIZER_H
