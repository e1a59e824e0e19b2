/*
 * Checks the application record: the empty default, and the display texts and build identifier
 * derived from a name. It also checks the parsed and packed product version, the validity and host
 * checks, and the process-wide record with its free-function readers. The product version text
 * does not follow the version argument, so the tests check the shape of the texts and how they
 * combine rather than fixed values.
 */
#include "Kestos/values/TAppInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

namespace {

TEST(TAppInfoTest, DefaultRecordIsEmptyAndInvalid) {
  TAppInfo info;
  EXPECT_FALSE(info.IsValid());
  for (const char* text : {info.GetProductVersionText(), info.GetName(), info.GetNameAndVersion(),
                           info.GetMakerName(), info.GetMakerAndName(), info.GetCommitHash(),
                           info.GetFullIdentifier(), info.GetFullVersionText()})
    EXPECT_STREQ("", text);
  EXPECT_FALSE(info.GetProductVersion().IsValid());
  // An empty record reports kUnset as its major version.
  EXPECT_EQ(TProductVersion::kUnset, info.GetMajorVersion());
  EXPECT_FALSE(info.IsHostApplication());
}

TEST(TAppInfoTest, DisplayTexts) {
  TAppInfo info("Halvex", "1.0");
  ASSERT_TRUE(info.IsValid());
  std::string product = info.GetProductVersionText();
  std::string hash = info.GetCommitHash();

  EXPECT_STREQ("Halvex", info.GetName());
  EXPECT_EQ("Halvex " + product, info.GetNameAndVersion());
  EXPECT_STREQ("Quorvan", info.GetMakerName());
  EXPECT_STREQ("Quorvan Halvex", info.GetMakerAndName());

  // The full identifier joins the name, product version, a year-month-day date and a last group
  // with underscores; the last group must be the first ten characters of the commit hash.
  std::smatch m;
  std::string full = info.GetFullIdentifier();
  ASSERT_TRUE(std::regex_match(full, m, std::regex(R"(Halvex_(.*)_(\d{4}-\d\d-\d\d)_(\w+))")))
      << full;
  EXPECT_EQ(product, m[1].str());
  EXPECT_EQ(hash.substr(0, 10), m[3].str());
  std::string buildId = m[2].str() + "_" + m[3].str();
  // The full version text puts the date and shortened hash, joined as a build id, after the name
  // and version.
  EXPECT_EQ("Halvex " + product + " Build: " + buildId, info.GetFullVersionText());

  EXPECT_TRUE(std::regex_match(product, std::regex(R"(\d+\.\d+\.\d+)"))) << product;
  EXPECT_TRUE(std::regex_match(hash, std::regex("[0-9a-f]{40}"))) << hash;

  // The build date is a real day, and no later than today.
  std::tm day{};
  // strptime accepts day 31 in a 30-day month, and timegm then moves it into the next month, so
  // comparing tm_mday catches a day that does not exist.
  ASSERT_NE(strptime(m[2].str().c_str(), "%Y-%m-%d", &day), nullptr) << m[2];
  const std::time_t built = timegm(&day);
  std::tm normalised{};
  gmtime_r(&built, &normalised);
  EXPECT_EQ(normalised.tm_mday, day.tm_mday) << m[2];
  EXPECT_LE(built, std::time(nullptr)) << m[2];
}

TEST(TAppInfoTest, ProductVersionIsParsedAndPacked) {
  TAppInfo info("Halvex", "1.0");
  const TProductVersion& version = info.GetProductVersion();
  ASSERT_TRUE(version.IsValid());
  EXPECT_EQ(info.GetProductVersionText(), version.GetText());
  EXPECT_EQ(version.GetMajor(), info.GetMajorVersion());

  // Two decimal digits per number read as hex digits: 3.4.15 -> 0x030415.
  char digits[16], packed[16];
  std::snprintf(digits, sizeof digits, "%02d%02d%02d", version.GetMajor(), version.GetMinor(),
                version.GetPatch());
  // Both sides are zero-padded to six digits, so a major version below 10 still compares equal.
  std::snprintf(packed, sizeof packed, "%06x", static_cast<unsigned>(info.GetVersionBcd()));
  EXPECT_STREQ(digits, packed);
}

TEST(TAppInfoTest, ValidityNeedsNameAndVersion) {
  struct Case {
    const char* name;
    const char* version;
    bool valid;
  } cases[] = {
      {"Halvex", "1.0", true}, {"", "1.0", false},         {"Halvex", "", false},
      {nullptr, "1.0", false}, {"Halvex", nullptr, false}, {"x", "not a number", true},
  };
  // Validity needs a non-null, non-empty name and version text; the version text need not parse as
  // a number.
  for (const Case& c : cases)
    EXPECT_EQ(c.valid, TAppInfo(c.name, c.version).IsValid())
        << (c.name ? c.name : "(null)") << " " << (c.version ? c.version : "(null)");
}

TEST(TAppInfoTest, HostApplicationIsExactlyVesk) {
  EXPECT_TRUE(TAppInfo("Vesk", "1.0").IsHostApplication());
  // The host check is exact and case-sensitive: lower case, a trailing blank or an extra letter
  // all fail it.
  for (const char* name : {"vesk", "Vesk ", "VeskX", "Halvex", ""})
    EXPECT_FALSE(TAppInfo(name, "1.0").IsHostApplication()) << name;
}

TEST(TAppInfoTest, HostRecordCarriesMajorAndMinorOfTheProductVersion) {
  TAppInfo host = SMakeHostAppInfo();
  const TProductVersion& product = host.GetProductVersion();
  // The host version text keeps only the major and minor numbers of the shared product version.
  EXPECT_EQ(std::to_string(product.GetMajor()) + "." + std::to_string(product.GetMinor()),
            SHostVersionText());
  EXPECT_TRUE(host.IsValid());
  EXPECT_TRUE(host.IsHostApplication());
  EXPECT_STREQ(TAppInfo("Halvex", "1.0").GetProductVersionText(), host.GetProductVersionText());
  // The host record uses the host name with the same product version text as any other record.
  EXPECT_EQ("Vesk " + std::string(host.GetProductVersionText()), host.GetNameAndVersion());
}

// Restores the process-wide record after each test.
class ProcessAppInfoTest : public testing::Test {
protected:
  // Puts back the record saved when the fixture was built, so tests that change the process-wide
  // record do not affect later tests.
  void TearDown() override { SSetAppInfo(mSaved); }
  TAppInfo mSaved = SGetAppInfo();
};

TEST_F(ProcessAppInfoTest, SetCopiesEveryFieldAndTwinsReadIt) {
  TAppInfo own("Halvex", "1.0");
  // SSetAppInfo copies the argument into the process-wide record and returns that record, the same
  // object that SGetAppInfo returns.
  const TAppInfo& set = SSetAppInfo(own);
  EXPECT_EQ(&SGetAppInfo(), &set);

  EXPECT_STREQ(own.GetProductVersionText(), SGetProductVersionText());
  EXPECT_STREQ(own.GetName(), SGetAppName());
  EXPECT_STREQ(own.GetNameAndVersion(), SGetAppNameAndVersion());
  EXPECT_STREQ(own.GetMakerName(), SGetMakerName());
  EXPECT_STREQ(own.GetMakerAndName(), SGetMakerAndAppName());
  EXPECT_STREQ(own.GetCommitHash(), SGetCommitHash());
  EXPECT_STREQ(own.GetFullIdentifier(), SGetFullIdentifier());
  EXPECT_STREQ(own.GetFullVersionText(), SGetFullVersionText());
  EXPECT_EQ(own.GetMajorVersion(), SGetMajorVersion());
  EXPECT_TRUE(own.GetProductVersion() == SGetProductVersion());
  EXPECT_EQ(own.GetVersionBcd(), SGetVersionBcd());
  EXPECT_TRUE(SIsAppInfoValid());
  EXPECT_FALSE(SIsHostApplication());

  // SGetAppInfo returns a writable reference, so assigning to it replaces the record without going
  // through SSetAppInfo.
  SGetAppInfo() = SMakeHostAppInfo();
  EXPECT_TRUE(SIsHostApplication());
  // Setting an empty record makes every reader report the empty state.
  SSetAppInfo(TAppInfo());
  EXPECT_FALSE(SIsAppInfoValid());
  EXPECT_STREQ("", SGetAppName());
}

} // namespace
