/*
 * Builds the program's identity record from the name and own version given, plus the build's
 * product version, maker, build id and commit hash, along with texts derived from them. One
 * process-wide record, created on first use and never freed, is overwritten by assignment in
 * SSetAppInfo, and the free S-functions read from it. Validity is computed once, at the end of
 * construction.
 */
#include "Kestos/values/TAppInfo.h"

#include "Kestos/BuildIdentity.h"
#include "Kestos/ProductVersion.h"

#include <string>

namespace {

// Fixed for this build; every record the program builds shares them.
constexpr const char* kProductVersion = kBuildProductVersion;
constexpr const char* kCommitHash = kBuildCommitHash;
constexpr const char* kBuildId = kBuildIdentifier;
constexpr const char* kMakerName = "Quorvan";

constexpr std::int32_t kKind = 1;
// ComputeValid rejects a record whose creator code equals this value.
constexpr std::uint32_t kInvalidCreatorCode = 0x80000000;

std::string TextOrEmpty(const char* text) {
  return text ? text : "";
}

} // namespace

// Members are initialised in declaration order, and the derived texts read earlier members. With
// name "App", version "3.2.1" and build "77", the full identifier is "App_3.2.1_77" and the full
// version text is "App 3.2.1 Build: 77". A null name or version becomes empty, which makes the
// record invalid.
TAppInfo::TAppInfo(const char* name, const char* version)
    : mProductVersionText(kProductVersion), mOwnVersion(TextOrEmpty(version)),
      mName(TextOrEmpty(name)), mNameAndVersion(mName + " " + mProductVersionText),
      mMakerName(kMakerName), mMakerAndName(mMakerName + " " + mName), mBuildId(kBuildId),
      mBuildText(" Build: " + mBuildId), mCommitHash(kCommitHash), mKind(kKind),
      mProductVersion(mProductVersionText.c_str()),
      mFullIdentifier(mName + "_" + mProductVersionText +
                      (mBuildId.empty() ? std::string() : "_" + mBuildId)),
      mFullVersionText(mNameAndVersion + mBuildText) {
  // Computed after every member has been initialised.
  mValid = ComputeValid();
}

bool TAppInfo::ComputeValid() const noexcept {
  bool textsSet = !mProductVersionText.empty() && !mOwnVersion.empty() && !mName.empty() &&
                  !mNameAndVersion.empty() && !mMakerName.empty() && !mMakerAndName.empty();
  // The kind must lie in 1..4, and the product version must have parsed.
  return textsSet && mProductVersion.IsValid() && mKind >= 1 && mKind <= 4 &&
         mCreatorCode != kInvalidCreatorCode;
}

std::int32_t TAppInfo::GetVersionBcd() const noexcept {
  // Unsigned arithmetic: unset (negative) numbers give a meaningless but
  // defined value.
  auto twoDigits = [](std::int32_t number) {
    // Each number becomes two packed decimal digits: major 3, minor 12, patch 5 gives 0x03, 0x12
    // and 0x05, so the result is 0x031205.
    return static_cast<std::uint32_t>(number / 10) * 16 + static_cast<std::uint32_t>(number % 10);
  };
  std::uint32_t packed = twoDigits(mProductVersion.GetMajor()) * 0x10000 +
                         twoDigits(mProductVersion.GetMinor()) * 0x100 +
                         twoDigits(mProductVersion.GetPatch());
  return static_cast<std::int32_t>(packed);
}

bool TAppInfo::IsHostApplication() const noexcept {
  return mName == kHostName;
}

TAppInfo& SGetAppInfo() {
  // Never destroyed: exit-time code (crash dumps, the log) may still read it.
  static TAppInfo* const sAppInfo = new TAppInfo();
  return *sAppInfo;
}

const TAppInfo& SSetAppInfo(const TAppInfo& info) {
  // Copies into the single record and returns it.
  return SGetAppInfo() = info;
}

const char* SGetProductVersionText() {
  return SGetAppInfo().GetProductVersionText();
}
const char* SGetAppName() {
  return SGetAppInfo().GetName();
}
const char* SGetAppNameAndVersion() {
  return SGetAppInfo().GetNameAndVersion();
}
const char* SGetMakerName() {
  return SGetAppInfo().GetMakerName();
}
const char* SGetMakerAndAppName() {
  return SGetAppInfo().GetMakerAndName();
}
const char* SGetCommitHash() {
  return SGetAppInfo().GetCommitHash();
}
const char* SGetFullIdentifier() {
  return SGetAppInfo().GetFullIdentifier();
}
const char* SGetFullVersionText() {
  return SGetAppInfo().GetFullVersionText();
}
std::int32_t SGetMajorVersion() {
  return SGetAppInfo().GetMajorVersion();
}
const TProductVersion& SGetProductVersion() {
  return SGetAppInfo().GetProductVersion();
}
bool SIsAppInfoValid() {
  return SGetAppInfo().IsValid();
}
std::int32_t SGetVersionBcd() {
  return SGetAppInfo().GetVersionBcd();
}
bool SIsHostApplication() {
  return SGetAppInfo().IsHostApplication();
}

// Keeps only major and minor, so "3.2.1" gives "3.2".
std::string SHostVersionText() {
  TProductVersion product(kProductVersion);
  return std::to_string(product.GetMajor()) + "." + std::to_string(product.GetMinor());
}

TAppInfo SMakeHostAppInfo() {
  // The temporary string lives until the end of the full expression, so c_str stays valid while
  // the constructor runs.
  return TAppInfo(TAppInfo::kHostName, SHostVersionText().c_str());
}
