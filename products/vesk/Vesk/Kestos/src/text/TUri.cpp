/*
 * Splits URI text into scheme, authority, path, query and fragment, and joins those parts back
 * into text. SParse cuts the text at the first ':', then '#', then '?', and hands the rest to
 * SplitAuthorityAndPath. Authority, path and fragment are percent-decoded through Decode, while
 * scheme and query stay as written. SCompose reverses this, escaping each part through SEncode
 * with its own rules for '/' and '?'. The constructor keeps the parsed parts and derives
 * mIsFileUri.
 */
#include "Kestos/text/TUri.h"

#include "Kestos/errors/TException.h"
#include "Kestos/text/TStringBuffer.h"
#include "quorvan/string/UnicodeConversion.h"

#include <string>
#include <string_view>

const TLocalizedText TUri::sErrorInvalidURIEmptyScheme("TUri", "sErrorInvalidURIEmptyScheme");
const TLocalizedText TUri::sErrorInvalidURIBrokenEncoding("TUri", "sErrorInvalidURIBrokenEncoding");
const TLocalizedText TUri::sErrorCantAscendAboveRoot("TUri", "sErrorCantAscendAboveRoot");
const TLocalizedText TUri::sErrorCantDescendIntoFile("TUri", "sErrorCantDescendIntoFile");
const TLocalizedText TUri::sErrorCantDescendByAbsoluteSubPath("TUri",
                                                              "sErrorCantDescendByAbsoluteSubPath");
const TLocalizedText TUri::sErrorCantHandleZeroInUri("TUri", "sErrorCantHandleZeroInUri");
const TLocalizedText TUri::sErrorNotAFileURI("TUri", "sErrorNotAFileURI");

const TString TUri::kDoubleSlash(u"//");
const TString TUri::kFileScheme(u"file");
const TString TUri::kSlash(u"/");
const TString TUri::kBackslash(u"\\");
const TString TUri::kHttpScheme(u"http");
const TString TUri::kHttpsScheme(u"https");

namespace {

using View = std::u16string_view;

constexpr char kHexDigits[] = "0123456789ABCDEF";

[[noreturn]] void ThrowZeroInUri() {
  throw TException(TUri::sErrorCantHandleZeroInUri);
}

// Scheme and query are taken without decoding; a NUL in them would cut the
// text short, so it is refused as it is in the decoded parts.
TString Undecoded(View units) {
  if (units.find(u'\0') != View::npos)
    ThrowZeroInUri();
  return TString(units);
}

bool IsAscii(char16_t unit) {
  return unit < 0x80;
}

// Builds a UTF-8 byte string and converts it once at the end, so escapes such as "%C3%A9" join
// into one character. For example, "a%41" gives the bytes 'a' and 65, which is "aA". The text
// throws when a '%' has fewer than two units after it, when a digit is not hex, or when a zero
// byte comes from either an escape or a raw unit.
TString Decode(View text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char16_t unit = text[i];
    if (unit == u'%') {
      if (text.size() - i < 3)
        throw TException(TUri::sErrorInvalidURIBrokenEncoding);
      const int byte = TUri::SHexValue(text[i + 1]) * 16 + TUri::SHexValue(text[i + 2]);
      if (byte == 0)
        ThrowZeroInUri();
      bytes.push_back(static_cast<char>(byte));
      i += 3;
    } else if (unit == 0) {
      ThrowZeroInUri();
    } else if (IsAscii(unit)) {
      bytes.push_back(static_cast<char>(unit));
      ++i;
    } else {
      // A raw character stands for itself, as its UTF-8 bytes: taking only
      // its low byte would turn U+0100 into a zero byte and others into
      // unrelated text. The whole run goes at once so surrogate pairs stay
      // together.
      std::size_t end = i + 1;
      while (end < text.size() && !IsAscii(text[end]))
        ++end;
      bytes += quorvan::string::to_utf8(text.substr(i, end - i));
      i = end;
    }
  }
  return TString::FromUtf8(bytes);
}

// The parts of a URI text, filled before any of them reaches the caller.
struct TParts {
  TString mScheme;
  bool mHasAuthority = false;
  TString mAuthority;
  TString mPath;
  TString mQuery;
  TString mFragment;
};

// An authority needs "//" and at least one more unit, so "//" alone stays a path. The authority
// runs up to the next '/', which starts the path: "//host/a/b" gives authority "host" and path
// "/a/b". "///x" sets mHasAuthority with an empty authority and path "/x", and SCompose writes
// that back as "///x".
void SplitAuthorityAndPath(View rest, const TString& doubleSlash, TParts& parts) {
  if (rest.size() < 3 || !rest.starts_with(doubleSlash.View())) {
    parts.mPath = Decode(rest);
    return;
  }
  parts.mHasAuthority = true;
  const std::size_t slash = rest.find(u'/', 2);
  if (slash == View::npos) {
    parts.mAuthority = Decode(rest.substr(2));
    return;
  }
  parts.mAuthority = Decode(rest.substr(2, slash - 2));
  parts.mPath = Decode(rest.substr(slash));
}

void AppendEscape(TStringBuffer& buffer, unsigned char byte) {
  buffer << u'%' << static_cast<char16_t>(kHexDigits[byte >> 4])
         << static_cast<char16_t>(kHexDigits[byte & 0xF]);
}

// SEncode copies these bytes as they are. Every byte of 0x80 or above, and also '%', '#', space,
// '/' and '?', is escaped unless SEncode's flags keep '/' or '?'.
bool IsUnreserved(unsigned char byte) {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))
    return true;
  return std::string_view("!$'()*+,-.:;=@[]_{}~|&").find(static_cast<char>(byte)) !=
         std::string_view::npos;
}

} // namespace

TUri::TUri(const TString& text) {
  bool hasAuthority = false;
  // SParse fails only when the text begins with ':', so that is the one case reported as an empty
  // scheme.
  if (!SParse(text, mScheme, hasAuthority, mAuthority, mPath, mQuery, mFragment))
    throw TException(sErrorInvalidURIEmptyScheme);
  mHasAuthority = hasAuthority;
  mIsFileUri = mScheme == kFileScheme;
}

TUri::TUri(const TUri& other)
    : mScheme(other.mScheme), mHasAuthority(other.mHasAuthority), mIsFileUri(other.mIsFileUri),
      mAuthority(other.mAuthority), mPath(other.mPath), mQuery(other.mQuery),
      mFragment(other.mFragment) {}

TUri& TUri::operator=(const TUri& other) {
  mScheme = other.mScheme;
  mHasAuthority = other.mHasAuthority;
  mIsFileUri = other.mIsFileUri;
  mAuthority = other.mAuthority;
  mPath = other.mPath;
  mQuery = other.mQuery;
  mFragment = other.mFragment;
  // mQueryPairs is emptied rather than copied, so no pairs from the replaced parts remain.
  mQueryPairs.clear();
  return *this;
}

TString TUri::ToString() const {
  return SCompose(mScheme, mHasAuthority, mAuthority, mPath, mQuery, mFragment);
}

bool TUri::SParse(const TString& text, TString& scheme, bool& hasAuthority, TString& authority,
                  TString& path, TString& query, TString& fragment) {
  View rest = text.View();
  TParts parts;
  // The first ':' anywhere ends the scheme, even one after a '/' or '?'. With no ':', the whole
  // text is parsed with an empty scheme.
  const std::size_t colon = rest.find(u':');
  if (colon == 0) {
    scheme = authority = path = query = fragment = TString();
    hasAuthority = false;
    return false;
  }
  if (colon != View::npos) {
    parts.mScheme = Undecoded(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  // The fragment is cut off before the query is looked for, so a '?' after '#' stays in the
  // fragment.
  if (const std::size_t hash = rest.find(u'#'); hash != View::npos) {
    parts.mFragment = Decode(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find(u'?'); question != View::npos) {
    parts.mQuery = Undecoded(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (!rest.empty())
    SplitAuthorityAndPath(rest, kDoubleSlash, parts);

  // If Decode or Undecoded throws, the caller's strings are left as they were.
  scheme = std::move(parts.mScheme);
  hasAuthority = parts.mHasAuthority;
  authority = std::move(parts.mAuthority);
  path = std::move(parts.mPath);
  query = std::move(parts.mQuery);
  fragment = std::move(parts.mFragment);
  return true;
}

// The authority has both '/' and '?' escaped, the path keeps '/' but escapes '?', the fragment
// keeps both, and the query is copied as it is. An empty scheme, query or fragment drops its
// separator, while "//" depends only on hasAuthority.
TString TUri::SCompose(const TString& scheme, bool hasAuthority, const TString& authority,
                       const TString& path, const TString& query, const TString& fragment) {
  TStringBuffer buffer;
  if (scheme.GetLength() > 0)
    buffer << scheme << u':';
  if (hasAuthority)
    buffer << kDoubleSlash;
  if (authority.GetLength() > 0)
    SEncode(buffer, authority, true, true);
  SEncode(buffer, path, false, true);
  if (query.GetLength() > 0)
    buffer << u'?' << query;
  if (fragment.GetLength() > 0) {
    buffer << u'#';
    SEncode(buffer, fragment, false, false);
  }
  return buffer.ToString();
}

TString TUri::SDecode(const TString& text) {
  if (text.GetLength() <= 0)
    return text;
  return Decode(text.View());
}

// Works byte by byte on UTF-8, so a non-ASCII character becomes one escape per byte: "é" is C3 A9
// and comes out as "%C3%A9".
void TUri::SEncode(TStringBuffer& buffer, const TString& text, bool encodeSlash,
                   bool encodeQuestionMark) {
  for (char c : text.ToUtf8String()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep =
        IsUnreserved(byte) || (byte == '/' && !encodeSlash) || (byte == '?' && !encodeQuestionMark);
    if (keep)
      buffer << static_cast<char16_t>(byte);
    else
      AppendEscape(buffer, byte);
  }
}

// Maps a hex digit of either case to 0-15, so 'b' gives 11. Any other unit throws the
// broken-encoding error.
int TUri::SHexValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9')
    return unit - u'0';
  if (unit >= u'A' && unit <= u'F')
    return unit - u'A' + 10;
  if (unit >= u'a' && unit <= u'f')
    return unit - u'a' + 10;
  throw TException(sErrorInvalidURIBrokenEncoding);
}
