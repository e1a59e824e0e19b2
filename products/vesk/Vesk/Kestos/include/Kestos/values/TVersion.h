// TVersion: a plain three-number version (major.minor.patch), such as the
// version of a content pack, read from and written as text.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>

class TString;

class TVersion {
public:
  constexpr TVersion() noexcept = default;
  constexpr TVersion(std::int32_t major, std::int32_t minor, std::int32_t patch) noexcept
      : mMajor(major), mMinor(minor), mPatch(patch) {}
  // The first three "."-separated parts; a part that is missing or not a
  // non-negative integer gives 0, further parts are ignored.
  explicit TVersion(const TString& text);

  std::int32_t GetMajor() const noexcept { return mMajor; }
  std::int32_t GetMinor() const noexcept { return mMinor; }
  std::int32_t GetPatch() const noexcept { return mPatch; }

  // -1, 0 or 1 by major, then minor, then patch.
  int Compare(const TVersion& other) const noexcept;
  bool operator!=(const TVersion& other) const noexcept;
  // Any number is not 0 (negative numbers count).
  bool IsSet() const noexcept;
  // "major.minor.patch" in decimal.
  TString ToString() const;

private:
  std::int32_t mMajor = 0;
  std::int32_t mMinor = 0;
  std::int32_t mPatch = 0;
};

// The text's number (TString::ToInt) when the whole text is one and it is
// not negative; otherwise 0.
int SToNonNegativeInt(const TString& text);
