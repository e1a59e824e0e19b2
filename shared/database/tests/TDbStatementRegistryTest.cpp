#include "ConnectionTestSupport.h"

#include "quorvan/database/LDbStatement.h"
#include "quorvan/database/TDbStatementRegistry.h"

#include <gmock/gmock.h>

namespace {

const char kFirst[] = "SELECT 1";
const char kSameText[] = "SELECT 1";
const char kBroken[] = "SELEC broken";

class TDbStatementRegistryTest : public ::testing::Test {
protected:
  TDbStatementRegistryTest() { mOwner.OpenInMemory(); }

  static std::string SqlOf(TDbStatement* statement) {
    return sqlite3_sql(static_cast<LDbStatement*>(statement)->GetHandle());
  }

  conntest::TTestOwner mOwner{true};
  TDbStatementRegistry mRegistry{mOwner};
};

TEST_F(TDbStatementRegistryTest, RegistersTheCommentedTextUnderTheConstantsAddress) {
  mRegistry.Register({"KFirst", kFirst});
  TDbStatement* statement = mRegistry.Find(kFirst);
  ASSERT_NE(statement, nullptr);
  EXPECT_EQ(SqlOf(statement), "/*KFirst*/SELECT 1");
  EXPECT_EQ(mRegistry.Find(kSameText), nullptr);
  std::string copy(kFirst);
  EXPECT_EQ(mRegistry.Find(copy.c_str()), nullptr);
}

TEST_F(TDbStatementRegistryTest, RegisteringAgainReplacesTheStatement) {
  mRegistry.Register({"KFirst", kFirst});
  TRefPtr<TDbStatement> old(mRegistry.Find(kFirst));
  mRegistry.Register({"KAgain", kFirst});
  EXPECT_EQ(mRegistry.GetCount(), 1u);
  EXPECT_NE(mRegistry.Find(kFirst), old.Get());
  EXPECT_EQ(SqlOf(mRegistry.Find(kFirst)), "/*KAgain*/SELECT 1");
  mRegistry.Clear();
  EXPECT_EQ(mRegistry.Find(kFirst), nullptr);
}

TEST_F(TDbStatementRegistryTest, ABrokenStatementLogsTwoLinesThrowsAndKeepsTheEarlierOnes) {
  mRegistry.Register({"KFirst", kFirst});
  logtest::CapturedLines lines;
  try {
    mRegistry.Register({"KBroken", kBroken});
    FAIL() << "no exception";
  } catch (const TException& exception) {
    EXPECT_EQ(exception.GetTextId(), TString("sErrorDatabaseError"));
  }
  EXPECT_THAT(lines.Lines(),
              ::testing::IsSupersetOf({"error: Registry: Failed: near \"SELEC\": syntax error",
                                       "error: Registry: Bad stmt: /*KBroken*/SELEC broken"}));
  EXPECT_NE(mRegistry.Find(kFirst), nullptr);
  EXPECT_EQ(mRegistry.Find(kBroken), nullptr);
}

TEST_F(TDbStatementRegistryTest, PrepareNeverGivesAnEmptyReference) {
  EXPECT_TRUE(mRegistry.PrepareText(TString("SELECT 2")));
  EXPECT_THROW(mRegistry.Prepare("SELEC 2"), TException);
  mOwner.Close();
  EXPECT_THROW(mRegistry.Prepare("SELECT 2"), TException);
}

} // namespace
