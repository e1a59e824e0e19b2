/*
 * Parses dotted texts into major, minor and patch numbers, and orders versions by those three
 * numbers in that sequence. Parts past the third are ignored, and a part that is not a
 * non-negative integer becomes 0.
 */
#include "Kestos/values/TVersion.h"

#include "Kestos/text/TString.h"

#include <string>
#include <tuple>
#include <vector>

TVersion::TVersion(const TString& text) {
  std::vector<TString> parts = text.Split(TString("."));
  std::int32_t* numbers[] = {&mMajor, &mMinor, &mPatch};
  // Example: "2.x.7.9" sets 2, 0 and 7, and the fourth part is ignored; parts that are absent
  // leave their fields untouched.
  for (std::size_t i = 0; i < parts.size() && i < 3; ++i)
    *numbers[i] = SToNonNegativeInt(parts[i]);
}

int TVersion::Compare(const TVersion& other) const noexcept {
  // Tuples compare lexicographically, so patch decides only when major and minor are equal.
  auto mine = std::tie(mMajor, mMinor, mPatch);
  auto theirs = std::tie(other.mMajor, other.mMinor, other.mPatch);
  if (mine < theirs)
    return -1;
  return mine == theirs ? 0 : 1;
}

bool TVersion::operator!=(const TVersion& other) const noexcept {
  return Compare(other) != 0;
}

bool TVersion::IsSet() const noexcept {
  return mMajor != 0 || mMinor != 0 || mPatch != 0;
}

TString TVersion::ToString() const {
  std::string text =
      std::to_string(mMajor) + "." + std::to_string(mMinor) + "." + std::to_string(mPatch);
  return TString(text.c_str());
}

int SToNonNegativeInt(const TString& text) {
  bool ok = false;
  int value = text.ToInt(&ok);
  // A negative value or one that does not parse gives 0, so "-3" and "abc" both read as 0.
  return ok && value >= 0 ? value : 0;
}
