//===- FileDataReaders.cpp - Rows into records ----------------------------===//

#include "quorvan/vesk_library/FileDataReaders.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/trace/TraceEvents.h"

#include "quorvan/database/IDatabase.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace {

// The code in a keyword row that tells an ordinary keyword from a user keyword; AddKeyword sorts
// on it.
constexpr std::uint32_t kKeywordKey = SFourCharCode("Keyw");
constexpr std::uint32_t kUserKeywordKey = SFourCharCode("UKey");
// The file type every plug-in row reports, whatever its own columns hold.
constexpr std::uint32_t kPluginFileType = SFourCharCode("plug");

// Holds the statement for one read; resets it however the read ends.
TDbStatementGuard Use(TRefPtr<TDbStatement> statement) {
  // A statement that was never registered throws here rather than leaving the reader a guard over
  // nothing.
  if (!statement)
    throw TException(NDatabaseTexts::sErrorDatabaseError, TString("statement not registered"));
  return TDbStatementGuard(std::move(statement));
}

// Returns what GetInt hands back; the local only gives it a place to write.
std::int32_t Int(TDbStatement& statement, int column) {
  std::int32_t value = 0;
  return statement.GetInt(column, value);
}

std::int64_t Int64(TDbStatement& statement, int column) {
  std::int64_t value = 0;
  return statement.GetInt64(column, value);
}

// Four-character codes are stored as their unsigned 32-bit number.
std::uint32_t Code(TDbStatement& statement, int column) {
  // Read as 64-bit and cut to 32 bits, so a code above the signed 32-bit range keeps its bit
  // pattern.
  return static_cast<std::uint32_t>(Int64(statement, column));
}

TString Text(TDbStatement& statement, int column) {
  TString text;
  statement.GetText(column, text);
  return text;
}

std::string Utf8(TDbStatement& statement, int column) {
  std::string text;
  statement.GetUtf8(column, text);
  return text;
}

// Empty keywords and any key other than the two known ones are dropped; the targets are sets, so a
// keyword read twice is kept once.
void AddKeyword(TExportData& data, std::uint32_t key, const TString& keyword) {
  if (keyword.GetLength() <= 0)
    return;
  if (key == kKeywordKey)
    data.mKeywords.insert(keyword);
  else if (key == kUserKeywordKey)
    data.mUserKeywords.insert(keyword);
}

// Each key-value row sets one field: the key is in column 2, text values are in column 4 and sizes
// in column 3. An unknown key leaves the pack as it was.
void ApplyPackValue(TDbStatement& statement, TPackData& pack) {
  switch (Code(statement, 2)) {
  case SFourCharCode("PaNm"):
    statement.GetText(4, pack.mName);
    break;
  case SFourCharCode("PaVn"):
    statement.GetText(4, pack.mVendor);
    break;
  case SFourCharCode("PaId"):
    statement.GetText(4, pack.mPackId);
    break;
  case SFourCharCode("Anno"):
    statement.GetText(4, pack.mAnnotation);
    break;
  case SFourCharCode("PaVr"):
    statement.GetText(4, pack.mVersion);
    break;
  case SFourCharCode("PaDS"):
    pack.mDownloadSize = Int64(statement, 3);
    break;
  case SFourCharCode("PaIS"):
    pack.mInstallationSize = Int64(statement, 3);
    break;
  case SFourCharCode("PaDU"):
    pack.mDownloadUrl = TUri(Text(statement, 4));
    break;
  case SFourCharCode("PaPU"):
    pack.mPageUrl = TUri(Text(statement, 4));
    break;
  default:
    break;
  }
}

} // namespace

// Maps the fixed file-data layout column by column; the count is checked before any column is
// read.
void SReadFileDataRow(TDbStatement& statement, TFileData& data) {
  statement.CheckColumnCount(kFileDataColumnCount);
  statement.GetText(0, data.mName);
  data.mFileId = Int(statement, 1);
  data.mModDate = Int(statement, 2);
  data.mSize = Int64(statement, 3);
  data.mFileType = Code(statement, 4);
  data.mSubtype = Code(statement, 5);
  data.mUseCount = Int(statement, 6);
  data.mPlaceId = Int(statement, 7);
  statement.GetText(8, data.mPlaceName);
  data.mColors = SColorBits(Code(statement, 9));
  data.mDeviceType = Int(statement, 10);
  statement.GetText(11, data.mDeviceId);
  // Column 12, device_arch, only feeds the type short name.
  statement.GetText(13, data.mEditSource);
  data.mEditDate = Int(statement, 14);
  const std::int64_t flags = Int64(statement, 15);
  // Both booleans come from bits of the same flags column.
  data.mSynced = (flags & kSyncedFileFlag) != 0;
  data.mHasFeatures = (flags & kHasFeaturesFileFlag) != 0;
  // True only when the stored feature version equals the current one, so older and newer versions
  // both read as not current.
  data.mFeaturesCurrent = Int(statement, 16) == kCurrentFeatureVersion;
  // Column 17, distance, orders search results in SQL only.
  statement.GetText(18, data.mTypeShortName);
  data.mDirectMatch = Int64(statement, 19) != 0;
}

// One record per row, in row order; the guard resets the statement however the loop ends.
std::vector<TFileData> SQueryToFileDataVector(TRefPtr<TDbStatement> statement) {
  TTraceScope trace("FileSystem", "SQueryToFileDataVector");
  TDbStatementGuard guard = Use(std::move(statement));
  std::vector<TFileData> rows;
  while (guard->Step())
    SReadFileDataRow(*guard.Get(), rows.emplace_back());
  return rows;
}

// Plug-in queries have their own 11-column layout, unlike the file-data layout.
std::vector<TFileData> SQueryToPluginDataVector(TRefPtr<TDbStatement> statement) {
  TDbStatementGuard guard = Use(std::move(statement));
  TDbStatement& s = *guard.Get();
  std::vector<TFileData> rows;
  while (s.Step()) {
    s.CheckColumnCount(11);
    TFileData& data = rows.emplace_back();
    data.mFileId = Int(s, 0);
    s.GetText(1, data.mName);
    // Columns 2 and 7 (file type, architecture) are not used: a plug-in
    // row always shows as 'plug'.
    data.mFileType = kPluginFileType;
    data.mPlaceId = Int(s, 3);
    s.GetText(4, data.mPlaceName);
    s.GetText(5, data.mDevicePath);
    s.GetText(6, data.mDeviceId);
    data.mColors = SColorBits(Code(s, 8));
    data.mUseCount = Int(s, 9);
    s.GetText(10, data.mTypeShortName);
  }
  return rows;
}

// Takes the 14-column scan layout; the paths are built from UTF-8 text, the other strings as
// TString.
std::vector<TPluginData> SQueryToPluginScanDataVector(TRefPtr<TDbStatement> statement) {
  TDbStatementGuard guard = Use(std::move(statement));
  TDbStatement& s = *guard.Get();
  std::vector<TPluginData> rows;
  while (s.Step()) {
    s.CheckColumnCount(14);
    TPluginData& data = rows.emplace_back();
    data.mPluginId = Int(s, 0);
    data.mModuleId = Int(s, 1);
    data.mModulePath = quorvan::filesystem::path(Utf8(s, 2));
    data.mDomainRelativePath = quorvan::filesystem::path(Utf8(s, 3));
    s.GetText(4, data.mName);
    s.GetText(5, data.mVendor);
    data.mScanState = Code(s, 6);
    s.GetText(7, data.mVersion);
    s.GetText(8, data.mSdkVersion);
    s.GetText(9, data.mDeviceIdentifier);
    s.GetBool(10, data.mEnabled);
    s.GetText(11, data.mDomainId);
    data.mFlags = Code(s, 12);
    data.mProcessor = Code(s, 13);
  }
  return rows;
}

// Several rows may describe one pack, one value each, so rows are grouped by file id in first-seen
// order. For example, rows (7, PaNm), (9, PaNm), (7, PaVn) give two packs, and pack 7 gets both
// its name and its vendor. Rows of one id need not be adjacent.
std::vector<TPackData> SQueryToPackDataVector(TRefPtr<TDbStatement> statement) {
  TDbStatementGuard guard = Use(std::move(statement));
  TDbStatement& s = *guard.Get();
  std::vector<TPackData> packs;
  std::unordered_map<std::int32_t, std::size_t> positions;
  while (s.Step()) {
    s.CheckColumnCount(7);
    const std::int32_t fileId = Int(s, 0);
    // Inserts only for a new id, and then the stored index is packs.size(), the slot the pack is
    // about to take.
    auto [position, isNew] = positions.try_emplace(fileId, packs.size());
    // Name, type and direct match are taken from the first row of each id only; later rows add
    // values alone.
    if (isNew) {
      TPackData& pack = packs.emplace_back();
      pack.mFileId = fileId;
      s.GetText(1, pack.mName);
      pack.mFileType = Code(s, 5);
      pack.mDirectMatch = Int64(s, 6) != 0;
    }
    ApplyPackValue(s, packs[position->second]);
  }
  return packs;
}

// Groups rows by file id in the same way as packs; each row carries one keyword, so an item's
// keywords build up over its rows.
std::vector<TExportData> SQueryToExportDataVector(TRefPtr<TDbStatement> statement) {
  TDbStatementGuard guard = Use(std::move(statement));
  TDbStatement& s = *guard.Get();
  std::vector<TExportData> items;
  std::unordered_map<std::int32_t, std::size_t> positions;
  while (s.Step()) {
    s.CheckColumnCount(7);
    const std::int32_t fileId = Int(s, 0);
    auto [position, isNew] = positions.try_emplace(fileId, items.size());
    if (isNew) {
      TExportData& item = items.emplace_back();
      item.mFileId = fileId;
      item.mParentId = Int(s, 1);
      item.mFileType = Code(s, 2);
      s.GetUtf8(3, item.mName);
      item.mColors = SColorBits(Code(s, 4));
    }
    // Column 5 is the keyword text and column 6 its key.
    AddKeyword(items[position->second], Code(s, 6), Text(s, 5));
  }
  return items;
}

// Reads the current row only, without stepping, from a different 7-column layout: place id and
// folder kind take the place of the keyword columns.
TExportData SQueryToExportData(TDbStatement& statement) {
  statement.CheckColumnCount(7);
  TExportData item;
  item.mFileId = Int(statement, 0);
  item.mParentId = Int(statement, 1);
  item.mFileType = Code(statement, 2);
  item.mPlaceId = Int(statement, 3);
  item.mFolderKind = Int(statement, 4);
  statement.GetUtf8(5, item.mName);
  item.mColors = SColorBits(Code(statement, 6));
  return item;
}

// Adds to the keywords already in data and clears nothing, so calling it twice merges both
// results.
void SQueryToExportKeywords(TRefPtr<TDbStatement> statement, TExportData& data) {
  TDbStatementGuard guard = Use(std::move(statement));
  TDbStatement& s = *guard.Get();
  while (s.Step()) {
    s.CheckColumnCount(2);
    AddKeyword(data, Code(s, 1), Text(s, 0));
  }
}

std::vector<std::int32_t> SQueryToFileIdVector(TRefPtr<TDbStatement> statement) {
  TDbStatementGuard guard = Use(std::move(statement));
  TDbStatement& s = *guard.Get();
  std::vector<std::int32_t> ids;
  while (s.Step()) {
    s.CheckColumnCount(1);
    ids.push_back(Int(s, 0));
  }
  return ids;
}

// Only the first row counts. With no row, data is left untouched and the answer is false. The new
// value is built fully before it replaces data, and column 0 is not read.
bool SQueryToUserData(TRefPtr<TDbStatement> statement, TUserData& data) {
  TDbStatementGuard guard = Use(std::move(statement));
  TDbStatement& s = *guard.Get();
  if (!s.Step())
    return false;
  s.CheckColumnCount(3);
  TUserData fresh;
  fresh.mUseCount = Code(s, 1);
  fresh.mColors = SColorBits(Code(s, 2));
  data = std::move(fresh);
  return true;
}

// Each row gives a (number, colours, number) triple in row order.
std::vector<TColorTriple> SQueryToColorTripleVector(TRefPtr<TDbStatement> statement) {
  TDbStatementGuard guard = Use(std::move(statement));
  TDbStatement& s = *guard.Get();
  std::vector<TColorTriple> triples;
  while (s.Step()) {
    s.CheckColumnCount(3);
    triples.push_back({Int(s, 0), SColorBits(Code(s, 1)), Int(s, 2)});
  }
  return triples;
}
