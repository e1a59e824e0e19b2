/*
 * Registers named localized texts, substitutes $1 to $5 parameters, and converts texts to narrow
 * encodings. Texts made from a class name and id, without a ready TString, add themselves to a
 * list and to a map keyed by class::id when constructed; SGetRegisteredTexts and
 * SFindRegisteredText read these. The other constructors make unregistered texts. A counted
 * initializer builds one shared empty text in static storage with its first user and destroys it
 * with its last. Substituted texts pass through a replaceable filter hook.
 */
#include "Kestos/text/LocalizedText.h"

#include "quorvan/string/Utils.h"

#include <new>
#include <unordered_map>

//===----------------------------------------------------------------------===//
// The registry
//===----------------------------------------------------------------------===//

namespace {

struct TKeyHash {
  std::size_t operator()(const TString& key) const noexcept { return key.GetHash(); }
};

using TTextMap = std::unordered_map<TString, const TLocalizedText*, TKeyHash>;

// Function-local statics: texts of any file may register during static
// initialisation, before this file's own initialisers have run. Both are
// destroyed after every text that registered, without reading the texts.
std::vector<const TLocalizedText*>& TextList() {
  // Every registration, in construction order.
  static std::vector<const TLocalizedText*> sTexts;
  return sTexts;
}

TTextMap& TextMap() {
  static TTextMap sMap = [] {
    TTextMap map(8);
    // With 8 buckets at load factor 1, the map first rehashes when a ninth key arrives.
    map.max_load_factor(1.0f);
    return map;
  }();
  return sMap;
}

// "Class::id"; a missing name counts as empty. A non-ASCII name is an
// assertion failure.
TString MakeKey(const char* className, const char* textId) {
  // E.g. class TClassId with id sErrorSyntax gives the key TClassId::sErrorSyntax.
  return quorvan::string::concat(className ? className : "", "::", textId ? textId : "");
}

} // namespace

void TLocalizedText::Register() const {
  // The list keeps every registration, duplicates included, while the map holds one text per key.
  TextList().push_back(this);
  // emplace never overwrites: a key registered twice keeps its first text.
  TextMap().emplace(MakeKey(mClassName, mTextId), this);
}

const std::vector<const TLocalizedText*>& SGetRegisteredTexts() {
  return TextList();
}

const TLocalizedText* SFindRegisteredText(const TString& key) {
  const TTextMap& map = TextMap();
  auto found = map.find(key);
  return found == map.end() ? nullptr : found->second;
}

//===----------------------------------------------------------------------===//
// Texts
//===----------------------------------------------------------------------===//

TLocalizedText::TLocalizedText(const char* className, const char* textId)
    : mClassName(className), mTextId(textId) {
  Register();
}

TLocalizedText::TLocalizedText(const char* className, const char* textId,
                               const char16_t* defaultText)
    : mText(defaultText), mClassName(className), mTextId(textId) {
  Register();
}

// Takes a ready text, as WithParameters does, and does not register, so a derived copy adds no
// second entry under its source's key.
TLocalizedText::TLocalizedText(const char* className, const char* textId, const TString& text)
    : mText(text), mClassName(className), mTextId(textId) {}

TLocalizedText::TLocalizedText(const char* text) : mText(text) {}

TLocalizedText::TLocalizedText(const char16_t* text) : mText(text) {}

TLocalizedText::TLocalizedText(const TString& text) : mText(text) {}

TString TLocalizedText::GetClassName() const {
  return mClassName ? TString(mClassName) : TString();
}

TString TLocalizedText::GetTextId() const {
  // A text without an id reports kOnTheFlyTextId.
  return TString(mTextId ? mTextId : kOnTheFlyTextId);
}

TLocalizedText TLocalizedText::WithParameters(const TString& p1, const TString& p2,
                                              const TString& p3, const TString& p4,
                                              const TString& p5) const {
  // Keeps the class and id but substitutes into the text; the result is not registered.
  return TLocalizedText(mClassName, mTextId, SReplaceParameters(mText, p1, p2, p3, p4, p5));
}

//===----------------------------------------------------------------------===//
// The empty text
//===----------------------------------------------------------------------===//

NLocalizedTextDetail::UEmptyTextStorage NLocalizedTextDetail::gEmptyTextStorage;

namespace {
// Constant-initialised: another file's initialiser may run first.
std::uint32_t sEmptyTextUsers = 0;
} // namespace

TLocalizedTextInitializer::TLocalizedTextInitializer() {
  // Only the first initializer constructs the text in place and only the last one's destructor
  // destroys it, so it outlives every file that uses it.
  if (sEmptyTextUsers++ == 0)
    new (&NLocalizedTextDetail::gEmptyTextStorage.mText) TLocalizedText(TString());
}

TLocalizedTextInitializer::~TLocalizedTextInitializer() {
  if (--sEmptyTextUsers == 0)
    NLocalizedTextDetail::gEmptyTextStorage.mText.~TLocalizedText();
}

//===----------------------------------------------------------------------===//
// Parameter substitution
//===----------------------------------------------------------------------===//

TTextFilterHook gTextFilterHook = {&SUnfilteredText, nullptr};

TString SUnfilteredText(void*, const TString& text) {
  // The default hook returns the text as given.
  return text;
}

namespace {

// Room for 1,999 units and the terminator.
constexpr int kReplaceBufferUnits = 2000;

class TReplaceOutput {
public:
  // Full at 1,999 units; after that, Put drops its input without notice.
  bool IsFull() const { return mLength == kReplaceBufferUnits - 1; }
  void Put(char16_t unit) {
    if (!IsFull())
      mUnits[mLength++] = unit;
  }
  // Up to the text's first NUL; what does not fit is dropped.
  void Put(const TString& text) {
    for (const char16_t* p = text.GetBuffer(); *p && !IsFull(); ++p)
      mUnits[mLength++] = *p;
  }
  TString ToString() const { return TString(mUnits, mLength); }

private:
  char16_t mUnits[kReplaceBufferUnits];
  int mLength = 0;
};

} // namespace

TString SReplaceParameters(TString text, const TString& p1, const TString& p2, const TString& p3,
                           const TString& p4, const TString& p5) {
  const TString* parameters[] = {&p1, &p2, &p3, &p4, &p5};
  TReplaceOutput output;
  bool replaced = false;
  // The text is read as C text, up to its first NUL.
  for (const char16_t* p = text.GetBuffer(); *p && !output.IsFull();) {
    // p[1] exists because p[0] is not the terminator. $6 or $$ are copied unchanged, e.g. "Hi
    // $1$6" with p1 "Bo" gives "Hi Bo$6".
    if (p[0] == u'$' && p[1] >= u'1' && p[1] <= u'5') {
      output.Put(*parameters[p[1] - u'1']);
      replaced = true;
      p += 2;
    } else {
      output.Put(*p++);
    }
  }
  // A text without parameters comes back whole, neither cut nor filtered.
  if (!replaced)
    return text;
  TString result = output.ToString();
  // The function and its context are copied together, so the call uses one consistent pair.
  const TTextFilterHook hook = gTextFilterHook;
  return hook.mFunction ? hook.mFunction(hook.mContext, result) : result;
}

//===----------------------------------------------------------------------===//
// Narrow forms
//===----------------------------------------------------------------------===//

TArray<char> SToNarrowText(const TString& text, TTextEncoding encoding) {
  switch (encoding) {
  case kAnsi:
    return text.ToAnsi();
  case kUtf8:
    return text.ToUtf8();
  case kLowByte: {
    int length = text.GetLength();
    TArray<char> narrow(length + 1);
    char* bytes = narrow.MakeUnique();
    for (int i = 0; i <= length; ++i)
      bytes[i] = static_cast<char>(text[i] & 0xFF);
    return narrow;
  }
  }
  // An encoding outside the three cases gives an empty array.
  return TArray<char>();
}

//===----------------------------------------------------------------------===//
// Texts of classes that have no file of their own here
//===----------------------------------------------------------------------===//

namespace {
// Registered during static initialisation like any named text, under TClassId::sErrorSyntax and
// TAppEnvTexts::sErrorAppEnvDirInaccessible.
const TLocalizedText sClassIdErrorSyntax("TClassId", "sErrorSyntax");
const TLocalizedText sAppEnvDirInaccessible("TAppEnvTexts", "sErrorAppEnvDirInaccessible");
} // namespace
