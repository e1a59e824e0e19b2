// TUri's parser and decoder on arbitrary text. The first byte chooses how
// the rest becomes UTF-16: one unit per byte, or one unit per byte pair.
// Only TException may leave them; a failed parse leaves the out values as
// they were, and every decoded part comes back unchanged through encoding
// and decoding.

#include "FuzzSupport.h"
#include "Kestos/errors/TException.h"
#include "Kestos/text/TStringBuffer.h"
#include "Kestos/text/TUri.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using fuzz::check;

std::u16string toUnits(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  if (size == 0)
    return units;
  const bool pairs = data[0] & 1;
  ++data;
  --size;
  if (!pairs) {
    units.assign(data, data + size);
    return units;
  }
  for (std::size_t i = 0; i + 1 < size; i += 2)
    units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  return units;
}

bool decodes(const TString& text, TString& decoded) {
  try {
    decoded = TUri::SDecode(text);
    return true;
  } catch (const TException&) {
    return false;
  }
}

// Decoding the encoding gives the text back, whatever is kept.
void checkRoundTrip(const TString& decoded) {
  for (int flags = 0; flags < 4; ++flags) {
    TStringBuffer buffer;
    TUri::SEncode(buffer, decoded, flags & 1, flags & 2);
    TString again;
    check(decodes(buffer.ToString(), again));
    check(again == decoded);
  }
}

void checkParse(const TString& text) {
  const TString sentinel(u"sentinel");
  TString scheme = sentinel, authority = sentinel, path = sentinel, query = sentinel,
          fragment = sentinel;
  bool hasAuthority = true;
  bool parsed;
  try {
    parsed = TUri::SParse(text, scheme, hasAuthority, authority, path, query, fragment);
  } catch (const TException&) {
    check(hasAuthority && scheme == sentinel && authority == sentinel && path == sentinel &&
          query == sentinel && fragment == sentinel);
    return;
  }
  if (!parsed) {
    check(text.GetLength() > 0 && text[0] == u':');
    check(!hasAuthority && scheme.GetLength() == 0 && path.GetLength() == 0);
    return;
  }
  check(scheme.FindChar(u':') == -1);
  check(query.FindChar(u'#') == -1);
  for (const TString* part : {&authority, &path, &fragment})
    checkRoundTrip(*part);

  const TUri uri(text);
  check(uri.GetScheme() == scheme && uri.GetPath() == path && uri.GetQuery() == query);
  check(uri.HasAuthority() == hasAuthority);
  check(uri.IsFileUri() == (scheme == TUri::kFileScheme));
  (void)uri.ToString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TExceptionReportSuppressor quiet;
  const TString text(toUnits(data, size));

  TString decoded;
  if (decodes(text, decoded))
    checkRoundTrip(decoded);
  checkParse(text);
  return 0;
}
