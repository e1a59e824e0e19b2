// TProductVersion: a product version text such as "3.4.1b7 Beta" parsed into
// its numbers, release kind and free-text suffix, with the order in which
// the application environment picks the newest earlier version.
//
// Thread-safety: a plain value; parsing touches no shared state.
#pragma once

#include <cstdint>
#include <string>

class TProductVersion {
public:
  // A number that was never set.
  static constexpr std::int32_t kUnset = INT32_MIN;

  // Release kinds; 0 means not parsed.
  static constexpr std::uint32_t kDevelopment = 1; // "d"
  static constexpr std::uint32_t kAlpha = 2;       // "a"
  static constexpr std::uint32_t kBeta = 3;        // "b"
  static constexpr std::uint32_t kRelease = 4;     // no letter

  // The unparsed version of the empty text.
  TProductVersion() = default;
  // Matches major.minor[.patch][{d|a|b}kind][ suffix] against the whole
  // text. A text that does not match, or whose numbers do not fit 32 bits,
  // is kept but invalid, with every number unset. Null counts as empty.
  explicit TProductVersion(const char* text);

  std::string GetText() const { return mText; }
  std::string GetSuffix() const { return mSuffix; }
  std::int32_t GetMajor() const noexcept { return mMajor; }
  std::int32_t GetMinor() const noexcept { return mMinor; }
  std::int32_t GetPatch() const noexcept { return mPatch; }
  std::int32_t GetKindNumber() const noexcept { return mKindNumber; }
  std::uint32_t GetReleaseKind() const noexcept { return mReleaseKind; }
  bool IsValid() const noexcept { return mValid; }

  // Major, minor, patch, release before pre-release, kind number, release
  // kind, then the suffix bytes. The kind number decides before the letter,
  // so 3.4b1 < 3.4a2.
  bool operator<(const TProductVersion& other) const noexcept;
  bool operator<=(const TProductVersion& other) const noexcept;
  // Neither is less: 3.4 == 3.4.0, whatever the texts.
  bool operator==(const TProductVersion& other) const noexcept;

private:
  bool Parse();

  std::string mText;
  std::string mSuffix;
  std::int32_t mMajor = kUnset;
  std::int32_t mMinor = kUnset;
  std::int32_t mPatch = kUnset;
  std::int32_t mKindNumber = kUnset;
  std::uint32_t mReleaseKind = 0;
  bool mValid = false;
};
