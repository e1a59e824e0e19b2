/*
 * Exercises the version translators and transaction helpers against an in-memory database held by
 * a TTestOwner. A functor translator runs its step and then writes the target version. The
 * recreate translator refuses to translate but can still write a version. Transactions commit only
 * when asked and roll back when their last reference goes, and a commit that fails throws and
 * leaves the handle inactive.
 */
#include "ConnectionTestSupport.h"

#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/database/DbVersionTranslators.h"

#include <functional>

using conntest::TTestOwner;

namespace {

class DbVersionTranslatorsTest : public ::testing::Test {
protected:
  // The owner starts on an empty database; the recreate test shows that its stored version begins
  // at 7.
  DbVersionTranslatorsTest() { mOwner.OpenInMemory(); }

  std::uint32_t StoredVersion() {
    std::uint32_t version = 0, platform = 0;
    // ReadVersionState fills version and platform through references, and only the version is used
    // here.
    mOwner.ReadVersionState(0, 0, version, platform);
    return version;
  }
  // Returns -1 when the count query yields no row, so a failed read cannot pass for an empty
  // table.
  int ItemCount() {
    TRefPtr<TDbStatement> count = mOwner.GetDatabase()->Prepare("SELECT count(*) FROM items");
    std::int32_t value = -1;
    if (count->Step())
      count->GetInt(0, value);
    count->Finalize();
    return value;
  }

  TTestOwner mOwner{true};
};

using TOwnerTranslator = TBasicFunctorVersionTranslator<TTestOwner>;

TEST_F(DbVersionTranslatorsTest, FunctorRunsItsStepAndWritesTheTargetVersion) {
  TTestOwner* seen = nullptr;
  TRefPtr<TOwnerTranslator> translator(new TOwnerTranslator([&seen](TTestOwner* owner) {
    seen = owner;
    owner->GetDatabase()->Exec("INSERT INTO items (name) VALUES ('migrated')");
  }));
  EXPECT_TRUE(translator->Translate(&mOwner, 8));
  EXPECT_EQ(seen, &mOwner);
  EXPECT_EQ(StoredVersion(), 8u);
  EXPECT_EQ(ItemCount(), 1);
  // A null owner makes Translate return false without running the step, so the stored version
  // stays at 8.
  EXPECT_FALSE(translator->Translate(nullptr, 9));
  EXPECT_EQ(StoredVersion(), 8u);
}

TEST_F(DbVersionTranslatorsTest, EmptyStepThrowsAndRecreateTouchesNothing) {
  TRefPtr<TOwnerTranslator> empty(new TOwnerTranslator(nullptr));
  // A translator built from an empty function throws std::bad_function_call when Translate calls
  // it.
  EXPECT_THROW(empty->Translate(&mOwner, 8), std::bad_function_call);
  TRefPtr<TDbVersionTranslatorRecreateDb> recreate(new TDbVersionTranslatorRecreateDb);
  // Recreate's Translate returns false and changes nothing, but its WriteVersion stores any number
  // it is given, including one lower than the current 7.
  EXPECT_FALSE(recreate->Translate(&mOwner, 8));
  EXPECT_EQ(StoredVersion(), 7u);
  EXPECT_FALSE(recreate->WriteVersion(nullptr, 8));
  EXPECT_TRUE(recreate->WriteVersion(&mOwner, 3));
  EXPECT_EQ(StoredVersion(), 3u);
}

TEST_F(DbVersionTranslatorsTest, TransactionsCommitOnRequestAndRollBackWhenDropped) {
  const auto insert = [this](const char* name) {
    mOwner.FindStatement(conntest::kInsertItem)->BindUtf8(":name", name).Exec();
  };
  {
    // The block ends without Commit, so releasing the last reference rolls the insert back.
    TRefPtr<ADatabaseTransaction> transaction(new ADatabaseTransaction(mOwner));
    insert("dropped");
  }
  EXPECT_EQ(ItemCount(), 0);
  {
    TRefPtr<ADatabaseTransaction> transaction(new ADatabaseTransaction(mOwner));
    insert("kept");
    transaction->Commit();
    EXPECT_FALSE(transaction->IsActive());
    // After the first commit the transaction is inactive, so this call does nothing.
    transaction->Commit(); // nothing
  }
  EXPECT_EQ(ItemCount(), 1);
  ANoopDatabaseTransaction noop;
  noop.Commit();
  quorvan::database::Transaction inactive;
  EXPECT_NO_THROW(SCommitTransaction(inactive));
}

TEST_F(DbVersionTranslatorsTest, AFailedCommitThrowsAndEndsTheTransaction) {
  quorvan::database::Transaction transaction;
  mOwner.BeginExclusiveTransaction(transaction);
  mOwner.GetDatabase()->Exec("INSERT INTO items (name) VALUES ('x')");
  // A COMMIT behind the handle's back ends the transaction, so the handle's
  // own commit finds none to end.
  mOwner.GetDatabase()->Exec("COMMIT");
  try {
    // The handle's commit fails because no transaction is open any more, and the test expects a
    // TException with that text id.
    SCommitTransaction(transaction);
    FAIL() << "no exception";
  } catch (const TException& exception) {
    EXPECT_EQ(exception.GetTextId(), TString("sErrorDatabaseError"));
  }
  // Even though its commit failed, the handle is marked inactive.
  EXPECT_FALSE(transaction.isActive());
}

} // namespace
