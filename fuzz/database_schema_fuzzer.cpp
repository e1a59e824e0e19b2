// The schema description's reader on arbitrary text: it gives null or a
// description and never crashes; a description written and read back is
// equal to itself, and writing it again gives the same text.

#include "FuzzSupport.h"
#include "quorvan/database/DbSchema.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TString text =
      TString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const TRefPtr<NDbSchema::TSchema> schema = NDbSchema::SParseSchema(text);
  if (!schema)
    return 0;
  const TString json = NDbSchema::SSchemaToJson(*schema);
  const TRefPtr<NDbSchema::TSchema> again = NDbSchema::SParseSchema(json);
  check(static_cast<bool>(again));
  check(*schema == *again);
  check(NDbSchema::SSchemaToJson(*again) == json);
  NDbSchema::SSortSchema(*schema);
  NDbSchema::SSortSchema(*again);
  check(*schema == *again);
  return 0;
}
