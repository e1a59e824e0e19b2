// TAppInfo: the identity record of a program (name, own and product
// versions, maker, build) with the display texts made from it; the
// process-wide record of the running program; and the record of the host
// application Vesk, whose folders the program uses.
//
// Thread-safety: a TAppInfo is a plain value. The process-wide record is
// created thread-safely on first use, assigned once by the program's entry
// before anything reads it, and only read afterwards.
#pragma once

#include "Kestos/values/TProductVersion.h"

#include <cstdint>
#include <string>

class TAppInfo {
public:
  // The name of the host application.
  static constexpr const char* kHostName = "Vesk";

  // The empty, invalid record.
  TAppInfo() = default;
  // The record of the named program at its own version, with the product
  // version, maker and build compiled into this program. Null counts as
  // empty.
  TAppInfo(const char* name, const char* version);

  const char* GetProductVersionText() const noexcept { return mProductVersionText.c_str(); }
  const char* GetName() const noexcept { return mName.c_str(); }
  // Name, a blank, product version text: "Halvex 3.4.15".
  const char* GetNameAndVersion() const noexcept { return mNameAndVersion.c_str(); }
  const char* GetMakerName() const noexcept { return mMakerName.c_str(); }
  // Maker, a blank, name: "Quorvan Halvex".
  const char* GetMakerAndName() const noexcept { return mMakerAndName.c_str(); }
  const char* GetCommitHash() const noexcept { return mCommitHash.c_str(); }
  // Name, "_", product version text and, with a build id, "_" and the id.
  const char* GetFullIdentifier() const noexcept { return mFullIdentifier.c_str(); }
  // Name and version, then " Build: " and the build id.
  const char* GetFullVersionText() const noexcept { return mFullVersionText.c_str(); }
  std::int32_t GetMajorVersion() const noexcept { return mProductVersion.GetMajor(); }
  const TProductVersion& GetProductVersion() const noexcept { return mProductVersion; }
  bool IsValid() const noexcept { return mValid; }

  // Major, minor and patch as two BCD digits each, major highest: 3.4.15
  // gives 0x030415. Exact for numbers 0 to 99 only.
  std::int32_t GetVersionBcd() const noexcept;
  // The record's name is exactly "Vesk".
  bool IsHostApplication() const noexcept;

private:
  static constexpr std::uint32_t kUnknownCreatorCode = 0x3F3F3F3F; // "????"

  bool ComputeValid() const noexcept;

  bool mValid = false;
  std::string mProductVersionText;
  std::string mOwnVersion;
  std::string mName;
  std::string mNameAndVersion;
  std::string mMakerName;
  std::string mMakerAndName;
  std::string mBuildId;
  std::string mBuildText;
  std::string mCommitHash;
  std::uint32_t mCreatorCode = kUnknownCreatorCode;
  std::int32_t mKind = 0;
  [[maybe_unused]] bool mFlag = true;
  TProductVersion mProductVersion;
  std::string mFullIdentifier;
  std::string mFullVersionText;
};

// The process-wide record: default until the program's entry assigns it.
TAppInfo& SGetAppInfo();
// Assigns the process-wide record and returns it.
const TAppInfo& SSetAppInfo(const TAppInfo& info);
// The accessors of TAppInfo on the process-wide record.
const char* SGetProductVersionText();
const char* SGetAppName();
const char* SGetAppNameAndVersion();
const char* SGetMakerName();
const char* SGetMakerAndAppName();
const char* SGetCommitHash();
const char* SGetFullIdentifier();
const char* SGetFullVersionText();
std::int32_t SGetMajorVersion();
const TProductVersion& SGetProductVersion();
bool SIsAppInfoValid();
std::int32_t SGetVersionBcd();
bool SIsHostApplication();

// The host's version text: the product version's major and minor numbers
// joined by ".".
std::string SHostVersionText();
// The host's record: kHostName at SHostVersionText().
TAppInfo SMakeHostAppInfo();
