//===- ParsedUri.cpp - Identifier URIs ------------------------------------===//

#include "quorvan/vesk_library/ParsedUri.h"

#include <uriparser/Uri.h>

namespace quorvan::vesk_library {

namespace {

// Lets uriparser decide whether the text is a URI reference. The end pointer is passed explicitly,
// so the text need not be NUL-terminated. The parsed structure is used only as a success flag and
// is released right after a successful parse.
bool isUriReference(std::string_view text) {
  UriUriA uri;
  const char* errorPos = nullptr;
  const char* first = text.data();
  // uriparser wants a range inside real memory, also for the empty text.
  static const char kEmpty = '\0';
  if (text.empty())
    first = &kEmpty;
  const bool ok = uriParseSingleUriExA(&uri, first, first + text.size(), &errorPos) == URI_SUCCESS;
  if (ok)
    uriFreeUriMembersA(&uri);
  return ok;
}

// A query pair's key, or the whole pair when it has no '='.
std::string_view pairKey(std::string_view pair) noexcept {
  return pair.substr(0, pair.find('='));
}

// Calls visit on every piece between '&' or ';' separators, empty pieces included, until visit
// returns true. For example, "a=1&b;c" visits "a=1", "b", "c", and "x&" visits "x" then "". An
// empty query still visits one empty piece.
template <class Visit> void forEachQueryPair(std::string_view query, Visit visit) {
  while (true) {
    const std::size_t end = query.find_first_of("&;");
    if (visit(query.substr(0, end)))
      return;
    if (end == std::string_view::npos)
      return;
    query.remove_prefix(end + 1);
  }
}

} // namespace

std::optional<ParsedUri> ParsedUri::parse(std::string_view text) {
  if (!isUriReference(text))
    return std::nullopt;
  // A valid reference splits exactly by the regular expression of RFC 3986,
  // appendix B, which is what the steps below do.
  ParsedUri uri;
  // A scheme exists only when a ':' comes before any '/', '?' or '#' and is not the first
  // character. So "a/b:c" has no scheme and ":x" keeps its colon in the path.
  const std::size_t schemeEnd = text.find_first_of(":/?#");
  if (schemeEnd != std::string_view::npos && text[schemeEnd] == ':' && schemeEnd > 0) {
    uri.mScheme = text.substr(0, schemeEnd);
    text.remove_prefix(schemeEnd + 1);
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    const std::size_t end = text.find_first_of("/?#");
    uri.mHasAuthority = true;
    uri.mAuthority = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  // The fragment is split off before the query because '#' ends a query, while a '?' after '#'
  // belongs to the fragment. For example, "p?q#f?g" gives path "p", query "q" and fragment "f?g".
  const std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    uri.mHasFragment = true;
    uri.mFragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  const std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    uri.mHasQuery = true;
    uri.mQuery = text.substr(question + 1);
    text = text.substr(0, question);
  }
  uri.mPath = text;
  return uri;
}

// Answers the text after the first '=' of the first pair whose key matches, with no
// percent-decoding. "a=1&a=2" gives "1" for "a", and "x=y=z" gives "y=z" for "x". A pair with no
// '=' gives an empty view, just as a missing key does; hasQueryKey tells the two apart.
std::string_view ParsedUri::queryValue(std::string_view key) const noexcept {
  std::string_view value;
  forEachQueryPair(mQuery, [&](std::string_view pair) {
    if (pairKey(pair) != key)
      return false;
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos)
      value = pair.substr(equals + 1);
    return true;
  });
  return value;
}

bool ParsedUri::hasQueryKey(std::string_view key) const noexcept {
  // Needed because an empty query still yields one empty pair, which would otherwise match the
  // empty key.
  if (!mHasQuery)
    return false;
  bool found = false;
  // The lambda returns the comparison result, so iteration stops at the first match and found
  // stays true.
  forEachQueryPair(mQuery, [&](std::string_view pair) { return found = pairKey(pair) == key; });
  return found;
}

} // namespace quorvan::vesk_library
