#include "Kestos/values/TProductVersion.h"

#include <charconv>
#include <string_view>
#include <tuple>

// The grammar is "(\d+)\.(\d+)(?:\.(\d+))?(?:([dab])(\d+))?(?: (.*))?"
// matched against the whole text. It is scanned by hand: std::regex's
// matcher recurses once per input character and overflows the stack on
// long texts.

namespace {

class TScanner {
public:
  explicit TScanner(std::string_view text) : mText(text) {}

  bool AtEnd() const { return mPos == mText.size(); }
  char Peek() const { return AtEnd() ? '\0' : mText[mPos]; }

  bool Take(char c) {
    if (AtEnd() || mText[mPos] != c)
      return false;
    ++mPos;
    return true;
  }

  // One or more ASCII digits as a 32-bit number; false when there is no
  // digit or the value does not fit.
  bool TakeNumber(std::int32_t& value) {
    std::size_t begin = mPos;
    while (!AtEnd() && mText[mPos] >= '0' && mText[mPos] <= '9')
      ++mPos;
    if (mPos == begin)
      return false;
    auto [end, error] = std::from_chars(mText.data() + begin, mText.data() + mPos, value);
    return error == std::errc() && end == mText.data() + mPos;
  }

  // The rest of the text, as long as it holds no line terminator ("." does
  // not match one).
  bool TakeRest(std::string& rest) {
    std::string_view tail = mText.substr(mPos);
    if (tail.find_first_of("\n\r") != std::string_view::npos)
      return false;
    rest.assign(tail);
    mPos = mText.size();
    return true;
  }

private:
  std::string_view mText;
  std::size_t mPos = 0;
};

std::uint32_t ReleaseKindOf(char letter) {
  switch (letter) {
  case 'd':
    return TProductVersion::kDevelopment;
  case 'a':
    return TProductVersion::kAlpha;
  default:
    return TProductVersion::kBeta;
  }
}

} // namespace

TProductVersion::TProductVersion(const char* text) : mText(text ? text : "") {
  mValid = Parse();
  if (!mValid) {
    // Nothing of a partial match survives.
    mSuffix.clear();
    mMajor = mMinor = mPatch = mKindNumber = kUnset;
    mReleaseKind = 0;
  }
}

bool TProductVersion::Parse() {
  TScanner scanner(mText);
  if (!scanner.TakeNumber(mMajor) || !scanner.Take('.') || !scanner.TakeNumber(mMinor))
    return false;

  mPatch = 0;
  if (scanner.Take('.') && !scanner.TakeNumber(mPatch))
    return false;

  mKindNumber = 0;
  mReleaseKind = kRelease;
  char letter = scanner.Peek();
  if (letter == 'd' || letter == 'a' || letter == 'b') {
    scanner.Take(letter);
    if (!scanner.TakeNumber(mKindNumber))
      return false;
    mReleaseKind = ReleaseKindOf(letter);
  }

  if (scanner.Take(' ') && !scanner.TakeRest(mSuffix))
    return false;
  return scanner.AtEnd();
}

namespace {

auto OrderKey(const TProductVersion& v) {
  std::uint32_t kind = v.GetReleaseKind();
  return std::make_tuple(v.GetMajor(), v.GetMinor(), v.GetPatch(),
                         kind == TProductVersion::kRelease, v.GetKindNumber(), kind);
}

} // namespace

bool TProductVersion::operator<(const TProductVersion& other) const noexcept {
  auto mine = OrderKey(*this);
  auto theirs = OrderKey(other);
  if (mine != theirs)
    return mine < theirs;
  // Byte-wise, as unsigned chars.
  return mSuffix.compare(other.mSuffix) < 0;
}

bool TProductVersion::operator<=(const TProductVersion& other) const noexcept {
  return *this < other || !(other < *this);
}

bool TProductVersion::operator==(const TProductVersion& other) const noexcept {
  return !(*this < other) && !(other < *this);
}
