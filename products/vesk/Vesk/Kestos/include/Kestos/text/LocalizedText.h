// TLocalizedText: a user-visible text with the class that owns it and its
// text id. Texts declared as static objects with a class name and an id
// register themselves in a process-wide registry under "Class::id", so that
// the whole set can be enumerated and found by key; texts made at run time
// carry no class and no id and are not registered. Also the "$1"-"$5"
// parameter substitution used by exceptions and message boxes, and the
// narrow forms of a text.
//
// Thread-safety: registration happens during static initialisation on the
// starting thread; the registry has no lock and is only read afterwards. A
// text is not changed once built, but copying one touches the (non-atomic)
// count of its TString. The filter hook is a plain global read without a
// lock.
#pragma once

#include "Kestos/text/TString.h"

#include <vector>

class TLocalizedText {
public:
  // Registered, with the empty text. Both names must be ASCII literals (or
  // other static storage): the text keeps the pointers.
  TLocalizedText(const char* className, const char* textId);
  // Registered, with a built-in default text.
  TLocalizedText(const char* className, const char* textId, const char16_t* defaultText);
  // Not registered.
  TLocalizedText(const char* className, const char* textId, const TString& text);
  // On-the-fly texts: no class, no id, not registered. The narrow text is
  // ASCII, each byte widened as a signed char.
  TLocalizedText(const char* text);
  TLocalizedText(const char16_t* text);
  TLocalizedText(const TString& text);

  // A copy shares the text and is never registered itself. There is no move:
  // a registered text must stay where it registered.
  TLocalizedText(const TLocalizedText&) = default;
  TLocalizedText& operator=(const TLocalizedText&) = default;

  TString GetText() const { return mText; }
  // The empty string when there is no class.
  TString GetClassName() const;
  // "OnTheFlyText" when there is no id.
  TString GetTextId() const;

  // An unregistered copy with the same class and id whose text has its
  // placeholders replaced (SReplaceParameters).
  TLocalizedText WithParameters(const TString& p1 = kEmptyString, const TString& p2 = kEmptyString,
                                const TString& p3 = kEmptyString, const TString& p4 = kEmptyString,
                                const TString& p5 = kEmptyString) const;

private:
  friend class TLocalizedTextInitializer;

  void Register() const;

  TString mText;
  const char* mClassName = nullptr;
  const char* mTextId = nullptr;
};

// The id that stands in for a missing one wherever an id is shown.
inline constexpr const char* kOnTheFlyTextId = "OnTheFlyText";

// Every registered text in registration order, a key registered twice
// included.
const std::vector<const TLocalizedText*>& SGetRegisteredTexts();

// The text registered first under "Class::id", or null.
const TLocalizedText* SFindRegisteredText(const TString& key);

// Replaces "$1" to "$5" with the parameters (an empty parameter leaves
// nothing). Any other "$" stays as written; there is no escape. The result is
// cut at 1,999 units. A text without a placeholder comes back as it is
// (shared, not filtered); otherwise the result passes the text filter hook.
TString SReplaceParameters(TString text, const TString& p1 = kEmptyString,
                           const TString& p2 = kEmptyString, const TString& p3 = kEmptyString,
                           const TString& p4 = kEmptyString, const TString& p5 = kEmptyString);

// The last stage of every substituted text: the function gets the context
// and the text and returns the final text. A null function passes the text
// unchanged.
using TTextFilterFunction = TString (*)(void* context, const TString& text);

struct TTextFilterHook {
  TTextFilterFunction mFunction;
  void* mContext;
};

// Passes texts through unchanged; the hook's initial function.
TString SUnfilteredText(void* context, const TString& text);

extern TTextFilterHook gTextFilterHook;

enum TTextEncoding : int {
  kAnsi = 0,    // the system ANSI code page, as TString::ToAnsi
  kUtf8 = 1,    // as TString::ToUtf8
  kLowByte = 2, // the low byte of each unit
};

// The text as NUL-terminated 8-bit text; an unknown encoding gives an array
// without a buffer.
TArray<char> SToNarrowText(const TString& text, TTextEncoding encoding);

// Builds the empty text before the first static initialiser of any file that
// includes this header and destroys it after the last one's exit (a Schwarz
// counter; one instance per file).
class TLocalizedTextInitializer {
public:
  TLocalizedTextInitializer();
  ~TLocalizedTextInitializer();
  TLocalizedTextInitializer(const TLocalizedTextInitializer&) = delete;
  TLocalizedTextInitializer& operator=(const TLocalizedTextInitializer&) = delete;
};
static TLocalizedTextInitializer sLocalizedTextInitializer;

namespace NLocalizedTextDetail {
union UEmptyTextStorage {
  constexpr UEmptyTextStorage() noexcept : mNone() {}
  ~UEmptyTextStorage() {}
  char mNone;
  TLocalizedText mText;
};
extern UEmptyTextStorage gEmptyTextStorage;
} // namespace NLocalizedTextDetail

// The empty text: no class, no id, not registered.
inline constexpr const TLocalizedText& kEmptyLocalizedText =
    NLocalizedTextDetail::gEmptyTextStorage.mText;
