/*
 * Texts built during static initialisation go into a list that SFindRegisteredText searches by
 * "Class::Id"; texts built later, copies and WithParameters results stay out of it.
 * SReplaceParameters fills numbered placeholders from its parameters and cuts results at 1999
 * units. It passes only substituted texts through the global filter hook, which the fixture saves
 * and restores. SToNarrowText converts text to bytes by encoding, and its ANSI path follows the
 * code page set for the process.
 */
#include "Kestos/text/LocalizedText.h"

#include "errors/ExceptionTestSupport.h"
#include "text/TStringTestSupport.h"

#include "quorvan/system/AnsiCodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Registered during static initialisation, in this order.
const TLocalizedText gWithDefault("TTextTestOwner", "sInfoTextGreeting", u"Hello $1");
const TLocalizedText gWithoutDefault("TTextTestOwner", "sStatusIdle");
// The same class and id registered twice: both are listed, but lookup finds the first.
const TLocalizedText gFirstOfTwice("TTextTestOwner", "sErrorTwice", u"first");
const TLocalizedText gSecondOfTwice("TTextTestOwner", "sErrorTwice", u"second");
// One id under two classes gives two distinct keys.
const TLocalizedText gFileRead("TTextTestFile", "sErrorRead", u"file");
const TLocalizedText gMemoryRead("TTextTestMemory", "sErrorRead", u"memory");

using tstringtest::Bytes;
using tstringtest::Units;

std::ptrdiff_t RegistrationIndex(const TLocalizedText& text) {
  const auto& texts = SGetRegisteredTexts();
  auto found = std::find(texts.begin(), texts.end(), &text);
  // -1 when the text is not in the list.
  return found == texts.end() ? -1 : found - texts.begin();
}

TEST(TLocalizedTextTest, StaticTextsAreFoundByClassAndId) {
  // Keys need the exact "Class::Id" form; a single colon, a missing class or an unknown id finds
  // nothing.
  struct Case {
    const char* key;
    const TLocalizedText* expected;
  } cases[] = {
      {"TTextTestOwner::sInfoTextGreeting", &gWithDefault},
      {"TTextTestOwner::sStatusIdle", &gWithoutDefault},
      {"TTextTestFile::sErrorRead", &gFileRead},
      {"TTextTestMemory::sErrorRead", &gMemoryRead},
      {"TTextTestOwner::sErrorTwice", &gFirstOfTwice},
      {"TTextTestOwner::sErrorMissing", nullptr},
      {"TTextTestOwner:sStatusIdle", nullptr},
      {"sStatusIdle", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(SFindRegisteredText(TString(c.key)), c.expected);
  }
}

TEST(TLocalizedTextTest, ListKeepsEveryRegistrationInOrder) {
  std::ptrdiff_t first = RegistrationIndex(gWithDefault);
  ASSERT_GE(first, 0);
  // The six globals of this unit sit next to each other in definition order, starting wherever the
  // first one landed among other registrations.
  const TLocalizedText* ordered[] = {&gWithDefault,   &gWithoutDefault, &gFirstOfTwice,
                                     &gSecondOfTwice, &gFileRead,       &gMemoryRead};
  for (std::ptrdiff_t i = 0; i < std::ssize(ordered); ++i)
    EXPECT_EQ(RegistrationIndex(*ordered[i]), first + i);
}

TEST(TLocalizedTextTest, RegisteredTextsKeepTheirDefaultOrEmptyText) {
  EXPECT_EQ(Units(gWithDefault.GetText()), u"Hello $1");
  EXPECT_EQ(gWithDefault.GetClassName(), "TTextTestOwner");
  EXPECT_EQ(gWithDefault.GetTextId(), "sInfoTextGreeting");
  // A text registered without a default is empty. The second duplicate keeps its own text,
  // although lookup returns the first.
  EXPECT_EQ(gWithoutDefault.GetText().GetLength(), 0);
  EXPECT_EQ(gSecondOfTwice.GetText(), "second");
}

TEST(TLocalizedTextTest, FrameworkTextsAreRegistered) {
  const char* keys[] = {
      "AStringHelper::sOsSizeBytes",
      "AStringHelper::sOsSizeKiloBytes",
      "AStringHelper::sOsSizeMegaBytes",
      "AStringHelper::sOsSizeGigaBytes",
      "AStringHelper::sOsSizeTeraBytes",
      "TClassId::sErrorSyntax",
      "TAppEnvTexts::sErrorAppEnvDirInaccessible",
  };
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    const TLocalizedText* text = SFindRegisteredText(TString(key));
    ASSERT_NE(text, nullptr);
    // Texts registered elsewhere in the framework carry empty text.
    EXPECT_EQ(text->GetText().GetLength(), 0);
  }
}

TEST(TLocalizedTextTest, TextsMadeAtRunTimeAreNotRegistered) {
  std::size_t registered = SGetRegisteredTexts().size();
  TString shared("shared");
  // These are built after static initialisation, so none of them enters the list, not even the one
  // with a class and id.
  const TLocalizedText withClass("TTextTestOwner", "sStatusBusy", TString("busy"));
  const TLocalizedText narrow("narrow");
  const TLocalizedText wide(u"wide");
  const TLocalizedText fromString(shared);
  const TLocalizedText copy(gWithDefault);

  EXPECT_EQ(SGetRegisteredTexts().size(), registered);
  EXPECT_EQ(SFindRegisteredText(TString("TTextTestOwner::sStatusBusy")), nullptr);
  EXPECT_EQ(withClass.GetTextId(), "sStatusBusy");
  // The text shares the source string's buffer, and the copy shares the original's.
  EXPECT_EQ(fromString.GetText().GetBuffer(), shared.GetBuffer());
  EXPECT_EQ(copy.GetText().GetBuffer(), gWithDefault.GetText().GetBuffer());
  for (const TLocalizedText* text : {&narrow, &wide, &fromString}) {
    // Without a class, the id is "OnTheFlyText" and the class name is empty.
    EXPECT_EQ(text->GetTextId(), "OnTheFlyText");
    EXPECT_EQ(text->GetClassName().GetLength(), 0);
  }
  EXPECT_EQ(wide.GetText(), "wide");
}

TEST(TLocalizedTextTest, NonAsciiNameIsAnAssertionFailure) {
  // ChannelsToStandardError is called inside the death statement, so it takes effect in the
  // process that dies; that process's output must contain "is_ascii".
  EXPECT_DEATH(
      {
        exctest::ChannelsToStandardError();
        TLocalizedText("T\xC3\xA9xt", "sErrorAccent");
      },
      "is_ascii");
}

TEST(TLocalizedTextTest, EmptyTextHasNoClassAndNoId) {
  EXPECT_EQ(kEmptyLocalizedText.GetText().GetLength(), 0);
  EXPECT_EQ(kEmptyLocalizedText.GetClassName().GetLength(), 0);
  EXPECT_EQ(kEmptyLocalizedText.GetTextId(), "OnTheFlyText");
}

TEST(TLocalizedTextTest, WithParametersKeepsClassAndIdAndIsNotRegistered) {
  std::size_t registered = SGetRegisteredTexts().size();
  // The result is a new, unregistered text with the class and id kept, while the original keeps
  // its placeholder.
  TLocalizedText filled = gWithDefault.WithParameters(TString("Ann"));
  EXPECT_EQ(SGetRegisteredTexts().size(), registered);
  EXPECT_EQ(filled.GetText(), "Hello Ann");
  EXPECT_EQ(filled.GetClassName(), "TTextTestOwner");
  EXPECT_EQ(filled.GetTextId(), "sInfoTextGreeting");
  EXPECT_EQ(gWithDefault.GetText(), "Hello $1");
}

//===----------------------------------------------------------------------===//
// SReplaceParameters
//===----------------------------------------------------------------------===//

TEST(SReplaceParametersTest, Substitution) {
  // The parameters are "one", empty, "three has $1", "four" and "five". Unlike SFormat, "$$" is no
  // escape here. "$6", "$0" and a trailing "$" stay as written.
  struct Case {
    const char16_t* text;
    std::u16string expected;
  } cases[] = {
      {u"$1 and $2", u"one and "}, // p2 is empty
      {u"$$1", u"$one"},           // the first "$" stays, "$1" is replaced
      {u"$5$4$1", u"fivefourone"}, {u"$1$6$0$", u"one$6$0$"},
      {u"$1 $1", u"one one"},      {u"$3", u"three has $1"}, // a parameter's own "$1" is not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected.begin(), c.expected.end()));
    TString result = SReplaceParameters(TString(c.text), TString("one"), kEmptyString,
                                        TString("three has $1"), TString("four"), TString("five"));
    EXPECT_EQ(Units(result), c.expected);
  }
}

TEST(SReplaceParametersTest, TextWithoutPlaceholderComesBackShared) {
  // When no placeholder matches a parameter, the input comes back with its buffer shared: "$9" has
  // no parameter here, and "$0", "$6" and "$$" are never replaced.
  for (const char16_t* raw : {u"cost $9", u"$0$6$$", u"", u"$"}) {
    TString text(raw);
    TString result = SReplaceParameters(text, TString("one"));
    EXPECT_EQ(result.GetBuffer(), text.GetBuffer());
  }
  // Longer than the buffer, but nothing to replace: not cut.
  TString longText(std::u16string(3000, u'x'));
  EXPECT_EQ(SReplaceParameters(longText, TString("one")).GetBuffer(), longText.GetBuffer());
}

// In the first case, 2500 "p" are cut to 1999 and "tail" is lost. In the second, 1997 "a" plus
// "pq" fills exactly 1999. In the third, 1998 "a" leave room for one "p". In the fourth, text
// after the parameter is cut the same way.
TEST(SReplaceParametersTest, ResultIsCutAt1999Units) {
  struct Case {
    std::u16string text;
    std::u16string parameter;
    std::u16string expected;
  } cases[] = {
      {u"$1tail", std::u16string(2500, u'p'), std::u16string(1999, u'p')},
      {std::u16string(1997, u'a') + u"$1tail", u"pq", std::u16string(1997, u'a') + u"pq"},
      {std::u16string(1998, u'a') + u"$1", u"pq", std::u16string(1998, u'a') + u"p"},
      {u"$1" + std::u16string(2500, u'a'), u"p", u"p" + std::u16string(1998, u'a')},
  };
  for (const Case& c : cases) {
    TString result = SReplaceParameters(TString(c.text), TString(c.parameter));
    EXPECT_EQ(result.GetLength(), static_cast<int>(c.expected.size()));
    EXPECT_EQ(Units(result), c.expected);
  }
}

class TextFilterTest : public ::testing::Test {
protected:
  // The hook pairs a function with a context pointer; here the context is mCalls, which Bracket
  // counts up.
  void SetUp() override { gTextFilterHook = {&Bracket, &mCalls}; }
  void TearDown() override { gTextFilterHook = mSaved; }

  static TString Bracket(void* context, const TString& text) {
    ++*static_cast<int*>(context);
    return TString(u"[" + std::u16string(text.View()) + u"]");
  }

  // Initialised at construction, before SetUp installs the test hook, so TearDown can restore
  // whatever was there.
  TTextFilterHook mSaved = gTextFilterHook;
  int mCalls = 0;
};

TEST_F(TextFilterTest, OnlySubstitutedTextsPassTheHook) {
  EXPECT_EQ(SReplaceParameters(TString("a$1"), TString("b")), "[ab]");
  // Nothing is substituted, so the hook is skipped. WithParameters does go through it, making two
  // calls in all.
  EXPECT_EQ(SReplaceParameters(TString("a$9")), "a$9");
  EXPECT_EQ(gWithDefault.WithParameters(TString("Bo")).GetText(), "[Hello Bo]");
  EXPECT_EQ(mCalls, 2);
}

TEST_F(TextFilterTest, NullFunctionPassesTextUnchanged) {
  // A hook without a function leaves the substituted text as it is.
  gTextFilterHook = {nullptr, nullptr};
  EXPECT_EQ(SReplaceParameters(TString("a$1"), TString("b")), "ab");
}

//===----------------------------------------------------------------------===//
// SToNarrowText
//===----------------------------------------------------------------------===//

TEST(SToNarrowTextTest, Encodings) {
  TString text(u"A\u00E9\u20AC\u0141");
  // Here kAnsi gives the same bytes as kUtf8. kLowByte keeps each unit's low byte: U+00E9 gives
  // 0xE9, U+20AC gives 0xAC and U+0141 gives 0x41, an "A".
  struct Case {
    TTextEncoding encoding;
    std::string expected; // terminator included
  } cases[] = {
      {kAnsi, std::string("A\xC3\xA9\xE2\x82\xAC\xC5\x81", 9)},
      {kUtf8, std::string("A\xC3\xA9\xE2\x82\xAC\xC5\x81", 9)},
      {kLowByte, std::string("A\xE9\xAC\x41", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    EXPECT_EQ(Bytes(SToNarrowText(text, c.encoding)), c.expected);
  }
  // Empty text still gives the terminator alone, and encoding values outside the known ones give
  // no buffer at all.
  EXPECT_EQ(Bytes(SToNarrowText(TString(), kLowByte)), std::string(1, '\0'));
  EXPECT_FALSE(SToNarrowText(text, static_cast<TTextEncoding>(3)).HasBuffer());
  EXPECT_FALSE(SToNarrowText(text, static_cast<TTextEncoding>(-1)).HasBuffer());
}

TEST(SToNarrowTextTest, AnsiFollowsTheCodePage) {
  // Under CP1252 the euro sign becomes 0x80, and U+0141, which CP1252 lacks, becomes "?". The code
  // page is reset before the check, so a failing expectation does not leave it changed.
  quorvan::system::SetAnsiCodePage("CP1252");
  TArray<char> narrow = SToNarrowText(TString(u"A\u00E9\u20AC\u0141"), kAnsi);
  quorvan::system::SetAnsiCodePage("UTF-8");
  EXPECT_EQ(Bytes(narrow), std::string("A\xE9\x80?", 5));
}

} // namespace
