// The steps of the library database's schema migrations, one function per
// version pair, and the names and codes by which metadata keys moved from
// rows of "metadata_keys" to four-character codes. A step runs on the open
// connection inside the caller's transaction, before any named statement is
// registered; it writes no version (its translator does).
//
// Thread-safety: constants only; a step runs on the database's thread.
#pragma once

#include <cstdint>
#include <span>

class TFileDatabase;

namespace filedb {

using TMigrationStepFunction = void (*)(TFileDatabase& database);

struct TMigrationStep {
  std::uint32_t from;
  std::uint32_t to;
  TMigrationStepFunction run;
};

// 19 to 20 up to 1217 to 1218, ascending; empty steps run a function that
// does nothing.
std::span<const TMigrationStep> SMigrationSteps();

struct TMetadataKeyCode {
  const char* mName;
  const char* mCode; // four characters
};

// The key names that keep their metadata when keys become codes; every other
// name's metadata is dropped.
std::span<const TMetadataKeyCode> SMetadataKeyCodes();

} // namespace filedb
