// Percent decoding of arbitrary bytes: it never throws, it gives no value
// exactly when some "%" lacks two hexadecimal digits after it, and what it
// decodes comes back unchanged through the path and the query-item encoding.
// The builder is fed the same bytes as every part and must hand them back.

#include "FuzzSupport.h"
#include "quorvan/string/UriUtils.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace quorvan::string;

namespace {

using fuzz::check;

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool hasBrokenEscape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%')
      continue;
    if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
      return true;
    i += 2;
  }
  return false;
}

std::string encode(std::string_view text, UriComponent component) {
  detail::ChunkBuffer buffer(2 * text.size());
  percent_encode(buffer, text, component);
  check(buffer.size() <= buffer.capacity());
  return buffer.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> decoded = percent_decode(text);
  check(decoded.has_value() == !hasBrokenEscape(text));
  if (decoded) {
    check(decoded->size() <= text.size());
    for (UriComponent component : {UriComponent::path, UriComponent::query_item}) {
      const std::string encoded = encode(*decoded, component);
      check(encoded.find_first_of(" #&") == std::string::npos);
      check(!hasBrokenEscape(encoded));
      check(percent_decode(encoded) == decoded);
    }
  }

  UriBuilder builder;
  builder.set_scheme(text);
  builder.set_path(text);
  builder.add_query(text, text);
  builder.add_raw_query(text, "");
  builder.authority = std::string(text);
  builder.fragment = std::string(text);
  builder.has_authority = size % 2 == 1;
  const std::string uri = builder.str();
  const std::string path = builder.path();
  // "/%2f" for a leading "//" decodes back to it.
  check(percent_decode(path) == std::string(text));
  check(uri.size() >= path.size() + builder.query().size());
  return 0;
}
