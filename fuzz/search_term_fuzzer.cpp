// Search terms through the pack label: the first byte chooses a filter and
// whether the rest is repeated into a term of thousands of words; the rest,
// NUL and control bytes included, goes through the search-term expression
// into real pack search statements on an in-memory library, and the
// expression itself is matched against the library's full-text table with
// its tokenizer. Every call answers (possibly nothing) and never fails in
// SQL; the expression keeps its bounds and holds no control byte nor '^'; a
// term made of a pack's name finds that pack; and the rest, written as a
// file's name (as a file system holds one), is found by a term of that
// name's own text, the file removed again after.

#include "FuzzSupport.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

using fuzz::check;
using quorvan::vesk_library::Metadata;

TFileDatabase* gDatabase = nullptr;
// The folder that holds each input's file while it is searched for.
std::uint32_t gNamesFolder = 0;

const THotSwapFilter kFilters[] = {
    {}, {0, 1, 0}, {0, 2, 0}, {1, 1, kAllFileKinds}, {2, 0, kAllFileKinds}, {3, 0, 0x4}};

std::vector<TPackData> loadPacks(const std::string& term, const THotSwapFilter& filter) {
  try {
    return TPackLabelDbComponent::LoadPacks(*gDatabase, term, filter);
  } catch (const std::exception&) {
    check(false);
  }
  return {};
}

std::uint32_t addFolder(const char* folder, const std::optional<Metadata>& metadata) {
  TFileRecord record;
  record.mRootName = TString("/");
  record.mFolders = {TString("lib"), TString(folder)};
  record.mFileType = SFourCharCode("lfld");
  record.mIsFolder = true;
  const std::uint32_t id = gDatabase->AddOrUpdateFileByName(record, metadata);
  check(id >= 1);
  return id;
}

// A pack folder as the scanner writes it: typed by its folder reader's
// metadata.
std::uint32_t addPackFolder(const char* folder) {
  Metadata metadata;
  metadata.mVersion = 8;
  metadata.mFileType = SFourCharCode("lfld");
  metadata.setValue<std::string>(SFourCharCode("PaId"), std::string("pack.") + folder);
  return addFolder(folder, metadata);
}

void addFile(const char* folder, const char* fileName, const char* deviceType) {
  TFileRecord record;
  record.mRootName = TString("/");
  record.mFolders = {TString("lib"), TString(folder)};
  record.mFileName = TString(fileName);
  record.mFileType = SFourCharCode("wav-");
  Metadata metadata;
  metadata.mVersion = 1;
  metadata.setValue<std::string>(SFourCharCode("DvTy"), deviceType);
  check(gDatabase->AddOrUpdateFileByName(record, metadata) >= 1);
}

TFileRecord namedFileRecord(const TString& name) {
  TFileRecord record;
  record.mRootName = TString("/");
  record.mFolders = {TString("lib"), TString("Names")};
  record.mFileName = name;
  record.mFileType = SFourCharCode("wav-");
  return record;
}

// The text as a file system holds a name: no NUL nor '/', at most 255 bytes,
// UTF-8 as the library stores it.
TString fileNameOf(const std::string& text) {
  std::string name = text.substr(0, 255);
  std::replace(name.begin(), name.end(), '\0', '_');
  std::replace(name.begin(), name.end(), '/', '_');
  return TString::FromUtf8(name);
}

// A file written under the name is found by a term of the name's own text.
// A name without a word byte leaves no word in the search text to find.
void checkNameFindsItself(const std::string& text) {
  const TString name = fileNameOf(text);
  const std::string term = name.ToUtf8String();
  if (std::none_of(term.begin(), term.end(),
                   [](char c) { return SIsSearchWordByte(static_cast<unsigned char>(c)); }))
    return;
  const std::uint32_t id = gDatabase->AddOrUpdateFileByName(namedFileRecord(name), std::nullopt);
  check(id >= 1);
  const std::vector<TFileData> found =
      gDatabase->GetMatchFiles().GetChildren(gNamesFolder, term, {});
  check(std::any_of(found.begin(), found.end(), [id](const TFileData& row) {
    return row.mFileId == static_cast<std::int32_t>(id);
  }));
  gDatabase->RemoveFile(id);
}

// The expression keeps its bounds and every phrase is a quoted word.
void checkExpression(const std::string& expression) {
  std::size_t phrases = 0;
  std::size_t bytes = 0;
  for (std::size_t at = 0; at < expression.size(); ++phrases) {
    check(expression[at] == '"');
    const std::size_t close = expression.find('"', at + 1);
    check(close != std::string::npos && close - at - 1 <= kMaxSearchWordBytes + 1);
    bytes += close - at - 1;
    at = close + 1;
    if (at < expression.size()) {
      check(expression[at] == ' ');
      ++at;
    }
  }
  check(phrases <= kMaxSearchTermWords && bytes <= kMaxSearchTermBytes);
  for (char c : expression) {
    const auto b = static_cast<unsigned char>(c);
    check(b >= 0x20 && b != 0x7F && b != '^');
  }
}

// The expression as the full-text table reads it, on every column and on
// the one the labels match.
void matchExpression(const std::string& expression) {
  sqlite3* db = gDatabase->GetConnection()->GetConnection();
  for (const char* sql : {"SELECT count(*) FROM search_aggregation WHERE sys MATCH ?1",
                          "SELECT count(*) FROM search_aggregation WHERE search_aggregation "
                          "MATCH ?1"}) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK);
    sqlite3_bind_text(statement, 1, expression.data(), static_cast<int>(expression.size()),
                      SQLITE_STATIC);
    check(sqlite3_step(statement) == SQLITE_ROW);
    sqlite3_finalize(statement);
  }
}

// The term repeated until it has thousands of words (or 64 KB).
std::string manyWords(const std::string& term) {
  const std::string word = (term.empty() ? std::string("w") : term) + ' ';
  const auto blanks = static_cast<std::size_t>(std::count(word.begin(), word.end(), ' '));
  std::string words;
  for (std::size_t count = 0; count < 5000 && words.size() < 64 * 1024; count += blanks)
    words += word;
  return words;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gDatabase = new TFileDatabase(TFileDatabase::kOptionWritable);
  gDatabase->OpenInMemory();
  const std::uint32_t alpha = addPackFolder("Alpha");
  const std::uint32_t beta = addPackFolder("Beta");
  addFile("Alpha", "grand piano.wav", "Instrument");
  addFile("Beta", "kick (near) OR snare.wav", "Audio Effect");
  gNamesFolder = addFolder("Names", std::nullopt);
  gDatabase->SetLibraryFolders({{alpha, 0, TString("Alpha")}, {beta, 6, TString("Beta")}});
  for (const auto& [name, type] : {std::pair{"Bright \"Strings\"", SFourCharCode("apck")},
                                   std::pair{"Dusty* Tapes", SFourCharCode("upck")}}) {
    TPackData pack;
    pack.mName = TString(name);
    pack.mPackId = TString("pack");
    pack.mFileType = type;
    check(gDatabase->AddOrUpdatePack(pack) >= 1);
  }
  // The library answers: directly, through content, under a filter.
  check(loadPacks("bright strings", {}).size() == 1);
  check(loadPacks("", {}).size() == 4);
  check(loadPacks("piano", {}).size() == 1);
  check(loadPacks("snare", {0, 2, 0}).size() == 1);
  check(loadPacks("snare", {0, 1, 0}).empty());
  check(loadPacks("^bright", {}).size() == 1);
  check(loadPacks(std::string("bright\0strings", 14), {}).size() == 1);
  checkNameFindsItself("a^b say\"hi");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t choice = data[0];
  std::string term(reinterpret_cast<const char*>(data + 1), size - 1);
  checkNameFindsItself(term);
  if (choice & 0x80)
    term = manyWords(term);
  const std::string expression = SMatchExpressionForSearchTerm(term);
  checkExpression(expression);
  matchExpression(expression);
  const std::vector<TPackData> packs = loadPacks(term, kFilters[choice % std::size(kFilters)]);
  check(packs.size() <= 4);
  loadPacks(term, {});
  return 0;
}
