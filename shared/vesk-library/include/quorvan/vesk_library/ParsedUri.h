//===- quorvan/vesk_library/ParsedUri.h - Identifier URIs -------*- C++ -*-===//
//
// The URI form of device and browser identifiers: a text is checked against
// RFC 3986 by uriparser and then held as its raw (still percent-encoded)
// scheme, authority, path, query and fragment. Nothing is decoded here.
//
// Thread-safety: a plain value; parse keeps no state.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_PARSEDURI_H
#define QUORVAN_VESK_LIBRARY_PARSEDURI_H

#include <optional>
#include <string>
#include <string_view>

namespace quorvan::vesk_library {

class ParsedUri {
public:
  /// Empty: no scheme, no path, no parts.
  ParsedUri() = default;

  /// The parts of \p text when it is a URI reference by RFC 3986; empty
  /// when it is not.
  static std::optional<ParsedUri> parse(std::string_view text);

  const std::string& scheme() const noexcept { return mScheme; }
  /// True when the text holds an authority ("//" after the scheme).
  bool hasAuthority() const noexcept { return mHasAuthority; }
  const std::string& authority() const noexcept { return mAuthority; }
  const std::string& path() const noexcept { return mPath; }
  bool hasQuery() const noexcept { return mHasQuery; }
  const std::string& query() const noexcept { return mQuery; }
  bool hasFragment() const noexcept { return mHasFragment; }
  const std::string& fragment() const noexcept { return mFragment; }

  /// The raw value of the first query pair whose key is \p key; pairs are
  /// separated by '&' or ';', key and value by the first '='. Empty when
  /// there is no such pair.
  std::string_view queryValue(std::string_view key) const noexcept;
  /// True when some query pair has the key \p key, with or without a value.
  bool hasQueryKey(std::string_view key) const noexcept;

private:
  std::string mScheme;
  std::string mAuthority;
  std::string mPath;
  std::string mQuery;
  std::string mFragment;
  bool mHasAuthority = false;
  bool mHasQuery = false;
  bool mHasFragment = false;
};

} // namespace quorvan::vesk_library

#endif // QUORVAN_VESK_LIBRARY_PARSEDURI_H
