// Metadata updates built by random operation sequences over the registry's
// keys with their registered value types: the change list stays sorted after
// every operation, every change has a text form, applying the update to a
// record of registered keys never breaks a precondition, and applying
// diffMetadata(n, o) to o gives n for records that meet its conditions (only
// registered keys with their types, no empty sets, one value per
// single-valued key, a file type other than "----").

#include "FuzzSupport.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/MetadataKeys.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using namespace quorvan::vesk_library;

using fuzz::check;

using Reader = fuzz::ByteReader;

const MetadataKey& anyKey(Reader& in) {
  const std::vector<MetadataKey>& keys = metadataKeys().keys();
  return keys[in.byte() % keys.size()];
}

// Few distinct values, so that operations meet each other.
std::int64_t integerValue(Reader& in) {
  return static_cast<std::int8_t>(in.byte()) / 32;
}
std::string stringValue(Reader& in) {
  return std::string(1, static_cast<char>('a' + in.byte() % 4));
}

template <class F> void withValue(const MetadataKey& key, Reader& in, F&& f) {
  if (key.mType == kMetadataIntegerType)
    f(integerValue(in));
  else
    f(stringValue(in));
}

void checkUpdate(const MetadataUpdate& update) {
  check(std::is_sorted(update.mChanges.begin(), update.mChanges.end()));
  std::ostringstream text;
  for (const MetadataChange& change : update.mChanges)
    printMetadataChange(text, change, "- ");
}

MetadataUpdate buildUpdate(Reader& in) {
  MetadataUpdate update;
  for (int steps = in.byte() % 24; steps > 0 && !in.done(); --steps) {
    const std::uint8_t op = in.byte() % 9;
    const MetadataKey& key = anyKey(in);
    switch (op) {
    case 0:
    case 1:
      withValue(key, in, [&](auto value) { update.add<decltype(value)>(key.mId, value); });
      break;
    case 2:
    case 3:
      withValue(key, in, [&](auto value) { update.remove<decltype(value)>(key.mId, value); });
      break;
    case 4:
      update.deleteAllFor(key.mId);
      break;
    case 5:
      update.deleteAllFor(0x61626364u); // a key the registry lacks
      break;
    case 6:
      update.deleteAll();
      break;
    case 7:
      update.deleteAllTransient();
      break;
    default:
      update.mVersion = in.byte();
      break;
    }
    checkUpdate(update);
  }
  return update;
}

// A record that meets the round trip's conditions.
Metadata buildRecord(Reader& in) {
  Metadata record;
  for (int steps = in.byte() % 12; steps > 0 && !in.done(); --steps) {
    const MetadataKey& key = anyKey(in);
    withValue(key, in, [&](auto value) {
      using T = decltype(value);
      if (key.mIsMultiValued)
        record.addValue<T>(key.mId, value);
      else
        record.setValue<T>(key.mId, value);
    });
  }
  static const std::uint32_t kFileTypes[] = {0x71767320u /* "qvs " */, 0x666c6472u /* "fldr" */,
                                             0x77617620u /* "wav " */};
  record.mFileType = kFileTypes[in.byte() % 3];
  record.mVersion = in.byte() % 3;
  return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const MetadataUpdate update = buildUpdate(in);
  const Metadata oldRecord = buildRecord(in);
  const Metadata newRecord = buildRecord(in);

  const Metadata applied = applyMetadataUpdate(oldRecord, update);
  for (const auto& entry : applied.mValues)
    check(metadataKeys().keyForId(entry.first).mType == metadataValueType(entry.second));

  const MetadataUpdate diff = diffMetadata(newRecord, oldRecord);
  checkUpdate(diff);
  check(applyMetadataUpdate(oldRecord, diff) == newRecord);
  check(diffMetadata(oldRecord, oldRecord) == MetadataUpdate());
  return 0;
}
