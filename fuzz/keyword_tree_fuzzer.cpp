// Keyword trees through the library database: random keyword paths and new
// names (with separators, blanks and empty parts) go through
// GetOrCreateKeyword, SetFileKeywords, RenameKeyword and RemoveKeyword on an
// in-memory library. Afterwards every keyword row's path, as the keyword
// statements build it, is a valid keyword path, and a rename's new lists
// hold valid paths. Each input runs inside one transaction that is rolled
// back, so inputs do not see each other's rows.

#include "FuzzSupport.h"
#include "quorvan/vesk_library/KeywordPaths.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using fuzz::check;
using Reader = fuzz::ByteReader;

// The same tree walk as the keyword statements.
constexpr const char* kKeywordRowsSql =
    "WITH RECURSIVE keywtree(file_id, keyw, sep) AS (SELECT file_id, '', '' FROM files"
    " WHERE name = '<keywords>' UNION ALL SELECT f.file_id, k.keyw || k.sep || f.name, '|'"
    " FROM files AS f INNER JOIN keywtree AS k ON f.parent_id = k.file_id)"
    " SELECT file_id, keyw FROM keywtree WHERE keyw <> ''";

TFileDatabase* gDatabase = nullptr;
std::vector<std::int32_t> gFileIds;

// Few names, so that paths meet; some need trimming or are no names at all.
TString name(Reader& in) {
  static const char* const kNames[] = {"a", "b", "Drums", " a ", "", " ", "é", "a|b", "|", "B"};
  return TString::FromUtf8(kNames[in.byte() % 10]);
}

TString path(Reader& in) {
  TString result = name(in);
  for (int parts = in.byte() % 3; parts > 0; --parts) {
    result += TString("|");
    result += name(in);
  }
  return result;
}

std::vector<TString> paths(Reader& in) {
  std::vector<TString> result;
  for (int count = in.byte() % 4; count > 0; --count)
    result.push_back(path(in));
  return result;
}

std::vector<std::pair<std::uint32_t, std::string>> keywordRows() {
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(gDatabase->GetConnection()->GetConnection(), kKeywordRowsSql, -1,
                           &statement, nullptr) == SQLITE_OK);
  std::vector<std::pair<std::uint32_t, std::string>> rows;
  while (sqlite3_step(statement) == SQLITE_ROW)
    rows.emplace_back(static_cast<std::uint32_t>(sqlite3_column_int64(statement, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
  sqlite3_finalize(statement);
  return rows;
}

// A keyword row with its path mostly; now and then an id or path of
// nothing.
std::pair<std::uint32_t, TString> keyword(Reader& in) {
  const std::vector<std::pair<std::uint32_t, std::string>> rows = keywordRows();
  const std::uint8_t pick = in.byte();
  if (rows.empty() || pick % 8 == 7)
    return {pick % 4, path(in)};
  const auto& [id, keywordPath] = rows[pick % rows.size()];
  return {id, pick % 8 == 6 ? path(in) : TString::FromUtf8(keywordPath)};
}

void step(Reader& in) {
  switch (in.byte() % 4) {
  case 0:
    gDatabase->GetOrCreateKeyword(path(in));
    break;
  case 1: {
    const std::uint8_t pick = in.byte();
    const std::int32_t fileId = pick % 8 == 7 ? 0 : gFileIds[pick % gFileIds.size()];
    const std::vector<TString> newKeywords = paths(in);
    gDatabase->SetFileKeywords(fileId, newKeywords, paths(in));
    break;
  }
  case 2: {
    const auto [id, keywordPath] = keyword(in);
    const TRenamedKeywordsByFileId renamed = gDatabase->RenameKeyword(id, keywordPath, name(in));
    for (const auto& [fileId, lists] : renamed)
      for (const TString& newPath : lists.second)
        check(SIsValidKeywordPath(newPath));
    break;
  }
  default:
    gDatabase->RemoveKeyword(keyword(in).first);
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gDatabase = new TFileDatabase(TFileDatabase::kOptionWritable);
  gDatabase->OpenInMemory();
  for (const char* fileName : {"x.wav", "y.wav", "z.wav"}) {
    TFileRecord record;
    record.mRootName = TString("/");
    record.mFolders = {TString("lib")};
    record.mFileName = TString(fileName);
    record.mFileType = SFourCharCode("wav-");
    gFileIds.push_back(static_cast<std::int32_t>(gDatabase->AddOrUpdateFileByName(record, {})));
    check(gFileIds.back() >= 1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  quorvan::database::Transaction input;
  gDatabase->BeginTransaction(input, true);
  for (int steps = 0; steps < 32 && !in.done(); ++steps)
    step(in);
  for (const auto& row : keywordRows())
    check(SIsValidKeywordPath(TString::FromUtf8(row.second)));
  // Dropped: rolled back.
  return 0;
}
