/*
 * Tests TUri: splitting a text into scheme, authority, path, query and fragment, composing the
 * parts back, and the static helpers SParse, SCompose, SEncode, SDecode and SHexValue. Most tests
 * are tables of cases, each run under a SCOPED_TRACE of its input so that a failure names its row.
 * Failures are checked through ThrownTextId, which gives the thrown exception's text id, or "none"
 * when the call returned normally. The fixture keeps expected exceptions out of the log, and
 * TUriTestPeer opens the private query pairs to the copy test.
 */
#include "Kestos/text/TUri.h"

#include "Kestos/errors/TException.h"
#include "Kestos/text/TStringBuffer.h"
#include "quorvan/testing/ThrownTextId.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Reaches TUri's private mQueryPairs, so a test can fill the list and then see whether copy and
// assignment carry it over.
struct TUriTestPeer {
  static TUri::TQueryPairs& QueryPairs(TUri& uri) { return uri.mQueryPairs; }
};

namespace {

using quorvan::testing::ThrownTextId;

// Converts for comparisons against narrow literals and for readable SCOPED_TRACE labels.
std::string Utf8(const TString& text) {
  return text.ToUtf8String();
}

class TUriTest : public ::testing::Test {
protected:
  // Keeps the expected exceptions out of the log.
  TExceptionReportSuppressor mQuiet;
};

// Path, fragment and authority come out decoded ("h%3A80" gives "h:80") while the query keeps its
// escapes, as "q=%41" shows. Escaped '?' and '#' do not split anything, so "p%3Fq%23" is all path.
// A "//" with nothing after it is path, whereas "///" gives an empty authority. The scheme is
// whatever precedes the first colon, so "//host:80/x" yields scheme "//host" and path "80/x".
// After '#' nothing splits further, so "x:a#b?c" keeps "b?c" as its fragment.
TEST_F(TUriTest, ParsesThePartsOfAText) {
  struct Case {
    std::u16string_view text;
    const char* scheme;
    bool hasAuthority;
    const char* authority;
    std::u16string_view path;
    const char* query;
    std::u16string_view fragment;
  } cases[] = {
      {u"file:///C:/My%20Music/a.wav", "file", true, "", u"/C:/My Music/a.wav", "", u""},
      {u"x://h/p?q=%41#f%20g", "x", true, "h", u"/p", "q=%41", u"f g"},
      {u"abc/def", "", false, "", u"abc/def", "", u""},
      {u"x:", "x", false, "", u"", "", u""},
      {u"x://", "x", false, "", u"//", "", u""},
      {u"x://h", "x", true, "h", u"", "", u""},
      {u"x://h%3A80/", "x", true, "h:80", u"/", "", u""},
      {u"//host:80/x", "//host", false, "", u"80/x", "", u""},
      {u"x:a#b?c", "x", false, "", u"a", "", u"b?c"},
      {u"x:a?b#c", "x", false, "", u"a", "b", u"c"},
      {u"x:?#", "x", false, "", u"", "", u""},
      {u"x:p%3Fq%23", "x", false, "", u"p?q#", "", u""},
      {u"x:a%C3%a9", "x", false, "", u"a\u00E9", "", u""},
      {u"", "", false, "", u"", "", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(TString(c.text)));
    const TUri uri{TString(c.text)};
    EXPECT_EQ(Utf8(uri.GetScheme()), c.scheme);
    EXPECT_EQ(uri.HasAuthority(), c.hasAuthority);
    EXPECT_EQ(Utf8(uri.GetAuthority()), c.authority);
    EXPECT_EQ(uri.GetPath().View(), c.path);
    EXPECT_EQ(Utf8(uri.GetQuery()), c.query);
    EXPECT_EQ(uri.GetFragment().View(), c.fragment);
  }
}

// Only the lowercase scheme "file" counts: other case and a longer scheme both fail, and a text
// without a scheme never qualifies, even with "file" in its path.
TEST_F(TUriTest, FileUriIsTheExactSchemeFile) {
  EXPECT_TRUE(TUri(TString("file:///a")).IsFileUri());
  EXPECT_TRUE(TUri(TString("file:a")).IsFileUri());
  EXPECT_FALSE(TUri(TString("FILE:///a")).IsFileUri());
  EXPECT_FALSE(TUri(TString("files:///a")).IsFileUri());
  EXPECT_FALSE(TUri(TString("/file")).IsFileUri());
}

// Each text must come back unchanged, so every part has to keep enough of its form to be rebuilt;
// the last text shows '/' and '?' surviving inside a fragment.
TEST_F(TUriTest, ToStringComposesTheParts) {
  const char* texts[] = {"file:///C:/My%20Music/a.wav",
                         "x://h/p?q=%41#f%20g",
                         "abc/def",
                         "x:",
                         "x://h",
                         "x:a?b#c/d?e"};
  for (const char* text : texts)
    EXPECT_EQ(Utf8(TUri(TString(text)).ToString()), text);
}

// A leading colon means an empty scheme, which the constructor turns into an exception.
TEST_F(TUriTest, EmptySchemeIsRefused) {
  EXPECT_EQ(ThrownTextId<TException>([] { TUri(TString(":abc")); }), "sErrorInvalidURIEmptyScheme");
  EXPECT_EQ(ThrownTextId<TException>([] { TUri(TString(":")); }), "sErrorInvalidURIEmptyScheme");

  // SParse itself reports it by its result, every out value emptied.
  TString scheme("s"), authority("a"), path("p"), query("q"), fragment("f");
  // Starts true so that the check below proves SParse cleared it.
  bool hasAuthority = true;
  EXPECT_FALSE(TUri::SParse(TString(":x://h/p?q#f"), scheme, hasAuthority, authority, path, query,
                            fragment));
  for (const TString* part : {&scheme, &authority, &path, &query, &fragment})
    EXPECT_EQ(part->GetLength(), 0);
  EXPECT_FALSE(hasAuthority);
}

// A '%' needs exactly two hex digits of either case, and a non-ASCII unit after it is refused.
// Decoded bytes are read as UTF-8, with an invalid byte such as 0xFF becoming U+FFFD instead of an
// error, and '+' stays a plus. A zero is refused with its own id, whether escaped as %00 or
// present raw.
TEST_F(TUriTest, DecodeGivesTheTextOrThrows) {
  struct Case {
    std::u16string text;
    std::u16string_view decoded; // when nothing is thrown
    const char* thrownId;
  } cases[] = {
      {u"a%C3%A9", u"a\u00E9", "none"},
      {u"a%c3%a9", u"a\u00E9", "none"},
      {u"a%FF", u"a\uFFFD", "none"},
      {u"%41+b", u"A+b", "none"},
      {u"", u"", "none"},
      {u"a%2", u"", "sErrorInvalidURIBrokenEncoding"},
      {u"a%", u"", "sErrorInvalidURIBrokenEncoding"},
      {u"a%G1", u"", "sErrorInvalidURIBrokenEncoding"},
      {u"a%1G", u"", "sErrorInvalidURIBrokenEncoding"},
      {u"%\u0131"
       u"1",
       u"", "sErrorInvalidURIBrokenEncoding"},
      {u"a%00b", u"", "sErrorCantHandleZeroInUri"},
      {std::u16string(u"a\0b", 3), u"", "sErrorCantHandleZeroInUri"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(TString(c.text)));
    // Stays empty when the call throws, because the assignment never runs; this is why every
    // throwing row expects an empty text.
    TString decoded;
    EXPECT_EQ(ThrownTextId<TException>([&] { decoded = TUri::SDecode(TString(c.text)); }),
              c.thrownId);
    EXPECT_EQ(decoded.View(), c.decoded);
  }
}

// Raw units above ASCII come through decoding as the characters they are, next to escaped ones
// too; only an unpaired surrogate changes, into U+FFFD.
TEST_F(TUriTest, RawCharactersAboveAsciiStandForThemselves) {
  // Taken by their low byte, U+0100 would be a zero byte and U+0141 an "A".
  struct Case {
    std::u16string_view text;
    std::u16string_view decoded;
  } cases[] = {
      {u"\u0100", u"\u0100"},
      {u"a\u0141b", u"a\u0141b"},
      {u"\u00E9", u"\u00E9"},
      {u"%C3%A9\u00E9", u"\u00E9\u00E9"},
      {u"\U0001F600", u"\U0001F600"},
      {u"a\xD800"
       u"b",
       u"a\uFFFD"
       u"b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(TString(c.text)));
    EXPECT_EQ(TUri::SDecode(TString(c.text)).View(), c.decoded);
  }
  // Every part holds a raw U+0100, to check that parsing keeps it whole in each of them.
  const TUri uri{TString(u"x://\u0100/\u0100?\u0100#\u0100")};
  EXPECT_EQ(uri.GetAuthority().View(), u"\u0100");
  EXPECT_EQ(uri.GetPath().View(), u"/\u0100");
  EXPECT_EQ(uri.GetQuery().View(), u"\u0100");
  EXPECT_EQ(uri.GetFragment().View(), u"\u0100");
  // ToString escapes U+0100 as its UTF-8 bytes %C4%80 in authority, path and fragment, but writes
  // the query's UTF-8 bytes unescaped, in line with the query being kept encoded.
  EXPECT_EQ(Utf8(uri.ToString()), "x://%C4%80/%C4%80?\xC4\x80#%C4%80");
}

// Unlike the empty-scheme case, which returns false with its outputs emptied, each of these texts
// throws, and the sentinels "s", "a", "p", "q", "f" together with the flag show that a throwing
// SParse leaves every output untouched.
TEST_F(TUriTest, FailedParseLeavesTheOutValuesAsTheyWere) {
  const std::u16string texts[] = {
      u"x://h/p%zz",
      u"x://h%00/p",
      u"x:p#f%2",
      std::u16string(u"x\0y:p", 5),
      std::u16string(u"x:p?q\0", 6),
  };
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(Utf8(TString(text)));
    TString scheme("s"), authority("a"), path("p"), query("q"), fragment("f");
    bool hasAuthority = false;
    EXPECT_NE(ThrownTextId<TException>([&] {
                TUri::SParse(TString(text), scheme, hasAuthority, authority, path, query, fragment);
              }),
              "none");
    EXPECT_EQ(Utf8(scheme) + Utf8(authority) + Utf8(path) + Utf8(query) + Utf8(fragment), "sapqf");
    EXPECT_FALSE(hasAuthority);
  }
}

// Besides a decoded %00, a raw zero in the scheme or the query is refused as well.
TEST_F(TUriTest, ZeroInAnUndecodedPartIsRefused) {
  EXPECT_EQ(ThrownTextId<TException>([] { TUri(TString(std::u16string(u"x\0y:p", 5))); }),
            "sErrorCantHandleZeroInUri");
  EXPECT_EQ(ThrownTextId<TException>([] { TUri(TString(std::u16string(u"x:p?a\0b", 7))); }),
            "sErrorCantHandleZeroInUri");
}

// Without hasAuthority the authority is still written, only without "//", as "x:h/p" shows, and an
// empty scheme drops the "scheme:" prefix. Each part escapes what would end it: the authority '/'
// and '?', the path '?', the fragment '#'; the query is copied unescaped, and non-ASCII path units
// become UTF-8 escapes.
TEST_F(TUriTest, ComposeEncodesEachPartByItsRule) {
  struct Case {
    const char* scheme;
    bool hasAuthority;
    std::u16string_view authority;
    std::u16string_view path;
    const char* query;
    std::u16string_view fragment;
    const char* composed;
  } cases[] = {
      {"x", false, u"h", u"/p", "", u"", "x:h/p"},
      {"x", true, u"a/b?c:d", u"", "", u"", "x://a%2Fb%3Fc:d"},
      {"x", false, u"", u"/p?q", "", u"", "x:/p%3Fq"},
      {"x", false, u"", u"", "", u"a/b?c#", "x:#a/b?c%23"},
      {"x", false, u"", u"p", "a b#", u"", "x:p?a b#"},
      {"", true, u"", u"/C:/My Music", "", u"", "///C:/My%20Music"},
      {"", false, u"", u"", "", u"", ""},
      {"x", false, u"", u"/\u00E9\u0100", "", u"", "x:/%C3%A9%C4%80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.composed);
    EXPECT_EQ(Utf8(TUri::SCompose(TString(c.scheme), c.hasAuthority, TString(c.authority),
                                  TString(c.path), TString(c.query), TString(c.fragment))),
              c.composed);
  }
}

// Letters, digits and the listed marks pass; space, quote, '#', '%', angle brackets, backslash,
// caret, backtick, control units, zero and every non-ASCII unit become uppercase %XX of their
// UTF-8 bytes. An unpaired low surrogate is written as the bytes of U+FFFD. The two flags decide
// separately whether '/' and '?' are escaped.
TEST_F(TUriTest, EncodeKeepsOnlyTheUnreservedBytes) {
  struct Case {
    std::u16string text;
    bool encodeSlash;
    bool encodeQuestionMark;
    const char* encoded;
  } cases[] = {
      {u"AZaz09!$'()*+,-.:;=@[]_{}~|&", true, true, "AZaz09!$'()*+,-.:;=@[]_{}~|&"},
      {u" \"#%<>\\^`", true, true, "%20%22%23%25%3C%3E%5C%5E%60"},
      {std::u16string(u"\x1F\x7F\0", 3), true, true, "%1F%7F%00"},
      {u"\u00E9\U0001F600", true, true, "%C3%A9%F0%9F%98%80"},
      {u"a\xDC00", true, true, "a%EF%BF%BD"},
      {u"/?", true, true, "%2F%3F"},
      {u"/?", false, true, "/%3F"},
      {u"/?", true, false, "%2F?"},
      {u"/?", false, false, "/?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    TStringBuffer buffer;
    // SEncode appends, so this prefix must still be in front of the result.
    buffer << TString("pre");
    TUri::SEncode(buffer, TString(c.text), c.encodeSlash, c.encodeQuestionMark);
    EXPECT_EQ(Utf8(buffer.ToString()), std::string("pre") + c.encoded);
  }
}

// Both cases of A to F are accepted. The refused units include the neighbours just outside each
// digit range ('/', ':', '@', '`'), a zero unit, and non-ASCII units such as U+0141, whose low
// byte would read as 'A'.
TEST_F(TUriTest, HexValue) {
  const std::pair<char16_t, int> digits[] = {{u'0', 0},  {u'9', 9},  {u'A', 10},
                                             {u'F', 15}, {u'a', 10}, {u'f', 15}};
  for (auto [unit, value] : digits)
    EXPECT_EQ(TUri::SHexValue(unit), value);
  for (char16_t unit : {u'G', u'g', u'/', u':', u'@', u'`', u'\0', u'\u0141', u'\uFF21'})
    EXPECT_EQ(ThrownTextId<TException>([unit] { TUri::SHexValue(unit); }),
              "sErrorInvalidURIBrokenEncoding");
}

// Query pairs are carried by neither copy nor assignment, and assignment also drops the target's
// own pair; every other part is copied, including what makes the file scheme and the authority
// flag hold.
TEST_F(TUriTest, CopyAndAssignmentLeaveTheQueryPairsEmpty) {
  TUri source(TString("file://h/p?a=1#f"));
  TUriTestPeer::QueryPairs(source).emplace_back(TString("a"), TString("1"));

  TUri target(TString("x:y"));
  TUriTestPeer::QueryPairs(target).emplace_back(TString("b"), TString("2"));
  target = source;
  EXPECT_TRUE(target.GetQueryPairs().empty());
  EXPECT_EQ(Utf8(target.ToString()), "file://h/p?a=1#f");
  EXPECT_TRUE(target.IsFileUri());
  EXPECT_TRUE(target.HasAuthority());

  const TUri copy(source);
  EXPECT_TRUE(copy.GetQueryPairs().empty());
  EXPECT_EQ(Utf8(copy.ToString()), "file://h/p?a=1#f");
  EXPECT_TRUE(copy.IsFileUri());
}

// Each error id must be registered under class TUri with an empty text, looked up as "TUri::"
// followed by the id.
TEST_F(TUriTest, TextsAreRegisteredWithoutDefault) {
  const char* ids[] = {"sErrorInvalidURIEmptyScheme",
                       "sErrorInvalidURIBrokenEncoding",
                       "sErrorCantAscendAboveRoot",
                       "sErrorCantDescendIntoFile",
                       "sErrorCantDescendByAbsoluteSubPath",
                       "sErrorCantHandleZeroInUri",
                       "sErrorNotAFileURI"};
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    const TLocalizedText* text = SFindRegisteredText(TString("TUri::") + id);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Utf8(text->GetClassName()), "TUri");
    EXPECT_EQ(Utf8(text->GetTextId()), id);
    EXPECT_EQ(text->GetText().GetLength(), 0);
  }
}

} // namespace
