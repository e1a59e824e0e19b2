// TUri: a URI text split into scheme, authority, path, query and fragment,
// with the percent-encoded parts decoded, and the static helpers that parse,
// decode, encode and compose such texts. Parsing is a plain split at ":",
// "#", "?" and "/", not a validating parser.
//
// Thread-safety: a TUri is a value for one thread at a time. The class
// constants and texts are built during static initialisation and only read
// afterwards; the static helpers keep no state.
#pragma once

#include "Kestos/text/LocalizedText.h"
#include "Kestos/text/TString.h"

#include <cstdint>
#include <utility>
#include <vector>

class TStringBuffer;

class TUri {
public:
  using TQueryPairs = std::vector<std::pair<TString, TString>>;

  // Throws TException with sErrorInvalidURIEmptyScheme when the text begins
  // with ":", and the exceptions of SDecode. A text without ":" has an empty
  // scheme.
  explicit TUri(const TString& text);
  // Copies every part but the query pairs, which start empty.
  TUri(const TUri& other);
  TUri& operator=(const TUri& other);

  const TString& GetScheme() const noexcept { return mScheme; }
  bool HasAuthority() const noexcept { return mHasAuthority; }
  // The scheme is exactly "file" (case-sensitive).
  bool IsFileUri() const noexcept { return mIsFileUri; }
  const TString& GetAuthority() const noexcept { return mAuthority; }
  const TString& GetPath() const noexcept { return mPath; }
  // Still percent-encoded, without the "?".
  const TString& GetQuery() const noexcept { return mQuery; }
  const TString& GetFragment() const noexcept { return mFragment; }
  // A cache of the query's items for the class's users.
  const TQueryPairs& GetQueryPairs() const noexcept { return mQueryPairs; }

  TString ToString() const;

  // False, with every out value empty, only when the text begins with ":".
  // When decoding throws, the out values keep what they held before.
  static bool SParse(const TString& text, TString& scheme, bool& hasAuthority, TString& authority,
                     TString& path, TString& query, TString& fragment);

  static TString SCompose(const TString& scheme, bool hasAuthority, const TString& authority,
                          const TString& path, const TString& query, const TString& fragment);

  // "%" and two hexadecimal digits give a byte, an ASCII unit itself, any
  // other character its UTF-8 bytes; the bytes are read as UTF-8 (invalid
  // sequences become U+FFFD). Throws TException with
  // sErrorInvalidURIBrokenEncoding for a "%" without two hexadecimal digits
  // and with sErrorCantHandleZeroInUri for a zero byte.
  static TString SDecode(const TString& text);

  // Appends the text's UTF-8 bytes, the unreserved ones as they are and the
  // others as "%" and two upper-case hexadecimal digits.
  static void SEncode(TStringBuffer& buffer, const TString& text, bool encodeSlash,
                      bool encodeQuestionMark);

  // 0 to 15; throws TException with sErrorInvalidURIBrokenEncoding for a unit
  // that is not a hexadecimal digit.
  static int SHexValue(char16_t unit);

  static const TLocalizedText sErrorInvalidURIEmptyScheme;
  static const TLocalizedText sErrorInvalidURIBrokenEncoding;
  static const TLocalizedText sErrorCantAscendAboveRoot;
  static const TLocalizedText sErrorCantDescendIntoFile;
  static const TLocalizedText sErrorCantDescendByAbsoluteSubPath;
  static const TLocalizedText sErrorCantHandleZeroInUri;
  static const TLocalizedText sErrorNotAFileURI;

  static const TString kDoubleSlash;
  static const TString kFileScheme;
  static const TString kSlash;
  static const TString kBackslash;
  static const TString kHttpScheme;
  static const TString kHttpsScheme;

private:
  friend struct TUriTestPeer;

  TString mScheme;
  std::uint32_t mHasAuthority : 1 = 0;
  std::uint32_t mIsFileUri : 1 = 0;
  TString mAuthority;
  TString mPath;
  TString mQuery;
  TString mFragment;
  TQueryPairs mQueryPairs;
};
