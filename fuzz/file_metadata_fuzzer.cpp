// Metadata updates through the library database: random updates over the
// registry's keys with their registered value types are written to one row
// of an in-memory library database with SetMetadataValues. After each, the
// stored values read back equal the previous read with the update applied
// (64-bit integers intact), the answered change turns the previous read into
// them, the non-transient read is the transient keys' complement, and the
// row's keyword assignments are the keyword rows of its keyword values.

#include "FuzzSupport.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/MetadataKeys.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using namespace quorvan::vesk_library;

using fuzz::check;

using Reader = fuzz::ByteReader;

// Few distinct values, so that updates meet stored ones; some need all 64
// bits.
std::int64_t integerValue(Reader& in) {
  static const std::int64_t kValues[] = {0,           1,          -1,        2147483647, 2147483648,
                                         -2147483649, 3000000000, INT64_MAX, INT64_MIN,  42};
  return kValues[in.byte() % 10];
}

// Keyword paths among them: nested, with blanks to trim, and empty.
std::string stringValue(Reader& in) {
  static const char* const kValues[] = {"a", "b", "a|b", "b|a", " a ", "", "é", "a|b|c"};
  return kValues[in.byte() % 8];
}

template <class F> void withValue(const MetadataKey& key, Reader& in, F&& f) {
  if (key.mType == kMetadataIntegerType)
    f(integerValue(in));
  else
    f(stringValue(in));
}

MetadataUpdate buildUpdate(Reader& in) {
  const std::vector<MetadataKey>& keys = metadataKeys().keys();
  MetadataUpdate update;
  for (int steps = in.byte() % 16; steps > 0 && !in.done(); --steps) {
    const std::uint8_t op = in.byte() % 8;
    const MetadataKey& key = keys[in.byte() % keys.size()];
    switch (op) {
    case 0:
    case 1:
    case 2:
      withValue(key, in, [&](auto value) { update.add<decltype(value)>(key.mId, value); });
      break;
    case 3:
      withValue(key, in, [&](auto value) { update.remove<decltype(value)>(key.mId, value); });
      break;
    case 4:
      update.deleteAllFor(key.mId);
      break;
    case 5:
      update.deleteAll();
      break;
    case 6:
      update.deleteAllTransient();
      break;
    default:
      update.mVersion = in.byte();
      break;
    }
  }
  return update;
}

TFileDatabase* gDatabase = nullptr;
std::uint32_t gFileId = 0;

Metadata emptyMetadata() {
  Metadata metadata;
  metadata.mVersion = 0xFFFFFFFF;
  return metadata;
}

Metadata storedValues(bool nonTransientOnly) {
  return gDatabase->GetMetadataValues(gFileId, nonTransientOnly).value_or(emptyMetadata());
}

std::set<std::uint32_t> assignedKeywords() {
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(gDatabase->GetConnection()->GetConnection(),
                           "SELECT keyw_id FROM keywords WHERE file_id = ?", -1, &statement,
                           nullptr) == SQLITE_OK);
  sqlite3_bind_int64(statement, 1, gFileId);
  std::set<std::uint32_t> ids;
  while (sqlite3_step(statement) == SQLITE_ROW)
    ids.insert(static_cast<std::uint32_t>(sqlite3_column_int64(statement, 0)));
  sqlite3_finalize(statement);
  return ids;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gDatabase = new TFileDatabase(TFileDatabase::kOptionWritable);
  gDatabase->OpenInMemory();
  TFileRecord record;
  record.mRootName = TString("/");
  record.mFolders = {TString("lib")};
  record.mFileName = TString("x.wav");
  record.mFileType = SFourCharCode("wav-");
  gFileId = gDatabase->AddOrUpdateFileByName(record, std::nullopt);
  check(gFileId >= 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const MetadataUpdate update = buildUpdate(in);
  const Metadata previous = storedValues(false);
  const Metadata expected = applyMetadataUpdate(previous, update);

  const MetadataUpdate change = gDatabase->SetMetadataValues(gFileId, update);
  const Metadata stored = storedValues(false);
  check(stored.mValues == expected.mValues);
  check(applyMetadataUpdate(previous, change).mValues == expected.mValues);

  Metadata nonTransient = stored;
  nonTransient.eraseTransientKeys();
  check(storedValues(true).mValues == nonTransient.mValues);

  std::set<std::uint32_t> keywordIds;
  for (std::uint32_t key : {SFourCharCode("Keyw"), SFourCharCode("UKey"), SFourCharCode("AKey")})
    for (const std::string& path : stored.values<std::string>(key))
      if (const std::uint32_t id = gDatabase->FindFileIdForKeywordPath(TString::FromUtf8(path)))
        keywordIds.insert(id);
  check(assignedKeywords() == keywordIds);
  return 0;
}
