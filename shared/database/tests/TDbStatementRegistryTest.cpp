/*
 * Tests the statement registry over an in-memory owner. It keys each statement by the address of
 * its SQL constant, not by its text, and stores the text behind a comment holding its name.
 * Statements are prepared only when first found. Registering again under the same address replaces
 * the entry, a broken statement throws and logs at every look-up without disturbing the others,
 * and direct preparation either gives a statement or throws.
 */
#include "ConnectionTestSupport.h"

#include "quorvan/database/LDbStatement.h"
#include "quorvan/database/TDbStatementRegistry.h"

#include <gmock/gmock.h>

#include <functional>
#include <vector>

namespace {

// kFirst and kSameText hold equal text in separate arrays, which shows that look-ups go by
// address.
const char kFirst[] = "SELECT 1";
const char kSameText[] = "SELECT 1";
const char kBroken[] = "SELEC broken";

class TDbStatementRegistryTest : public ::testing::Test {
protected:
  // The owner is constructed before the registry, which keeps a reference to it. The owner is
  // opened here, before any test body runs.
  TDbStatementRegistryTest() { mOwner.OpenInMemory(); }

  static std::string SqlOf(TDbStatement* statement) {
    // Reads back the SQL that SQLite actually prepared, comment prefix included.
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
  // Neither equal text at another address nor a copy of it finds the entry.
  EXPECT_EQ(mRegistry.Find(copy.c_str()), nullptr);
}

TEST_F(TDbStatementRegistryTest, RegisteringAgainReplacesTheStatement) {
  mRegistry.Register({"KFirst", kFirst});
  TRefPtr<TDbStatement> old(mRegistry.Find(kFirst));
  mRegistry.Register({"KAgain", kFirst});
  // A second Register under the same address replaces the entry, so the count stays at 1 and the
  // name in the comment changes.
  EXPECT_EQ(mRegistry.GetCount(), 1u);
  EXPECT_NE(mRegistry.Find(kFirst), old.Get());
  EXPECT_EQ(SqlOf(mRegistry.Find(kFirst)), "/*KAgain*/SELECT 1");
  mRegistry.Clear();
  EXPECT_EQ(mRegistry.Find(kFirst), nullptr);
}

TEST_F(TDbStatementRegistryTest, StatementsArePreparedWhenFirstFound) {
  mRegistry.Register({"KFirst", kFirst});
  mRegistry.Register({"KBroken", kBroken});
  EXPECT_EQ(mRegistry.GetCount(), 2u);
  // Registering prepares nothing, and a second Find reuses the statement prepared by the first.
  EXPECT_EQ(mRegistry.GetPreparedCount(), 0u);
  TDbStatement* first = mRegistry.Find(kFirst);
  EXPECT_EQ(mRegistry.GetPreparedCount(), 1u);
  EXPECT_EQ(mRegistry.Find(kFirst), first);
}

// A broken statement fails where it is first found, and again at every
// later look-up; PrepareAll finds it without running anything.
TEST_F(TDbStatementRegistryTest, ABrokenStatementLogsTwoLinesThrowsAndKeepsTheOthers) {
  mRegistry.Register({"KFirst", kFirst});
  mRegistry.Register({"KBroken", kBroken});
  const std::vector<std::function<void()>> lookUps = {
      [this] { mRegistry.Find(kBroken); },
      [this] { mRegistry.Find(kBroken); },
      [this] { mRegistry.PrepareAll(); },
  };
  // Each look-up captures its own log lines, so the two-line pattern must repeat for every call.
  for (const std::function<void()>& lookUp : lookUps) {
    logtest::CapturedLines lines;
    try {
      lookUp();
      FAIL() << "no exception";
    } catch (const TException& exception) {
      EXPECT_EQ(exception.GetTextId(), TString("sErrorDatabaseError"));
    }
    EXPECT_THAT(lines.Lines(),
                ::testing::IsSupersetOf({"error: Registry: Failed: near \"SELEC\": syntax error",
                                         "error: Registry: Bad stmt: /*KBroken*/SELEC broken"}));
  }
  // The broken entry stays registered, and the good one still resolves.
  EXPECT_NE(mRegistry.Find(kFirst), nullptr);
  EXPECT_EQ(mRegistry.GetCount(), 2u);
}

TEST_F(TDbStatementRegistryTest, PrepareNeverGivesAnEmptyReference) {
  EXPECT_TRUE(mRegistry.PrepareText(TString("SELECT 2")));
  // Prepare throws on a syntax error or a closed owner, so callers never get an empty reference.
  EXPECT_THROW(mRegistry.Prepare("SELEC 2"), TException);
  mOwner.Close();
  EXPECT_THROW(mRegistry.Prepare("SELECT 2"), TException);
}

} // namespace
