/*
 * Checks TRefPtr's counting. Each owner adds one count, including one converted to a TListable
 * base pointer, and moves keep the total. Assigning the held object keeps it. The release that
 * brings the count to zero runs Forget and then deletes the object, which the log shows in that
 * order.
 */
#include "Kestos/object/TRefPtr.h"

#include "object/ObjectTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

using testing::ElementsAre;

namespace {

TEST(TRefPtrTest, EveryOwnerHoldsOneCount) {
  TEventLog log;
  auto* object = new TLoggedObject(log, "object");
  // A new object starts at zero; the first TRefPtr takes it to 1.
  EXPECT_EQ(object->GetReferenceCount(), 0u);

  TRefPtr<TLoggedObject> first(object);
  TRefPtr<TLoggedObject> copy(first);
  EXPECT_EQ(object->GetReferenceCount(), 2u);

  TRefPtr<TLoggedObject> moved(std::move(copy));
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_EQ(object->GetReferenceCount(), 2u);

  TRefPtr<TListable> base(moved);
  EXPECT_EQ(object->GetReferenceCount(), 3u);
  TRefPtr<TListable> movedBase(std::move(moved));
  EXPECT_EQ(object->GetReferenceCount(), 3u);

  // Three owners remain. The first two releases only lower the count, so the log stays empty until
  // the last one.
  first = nullptr;
  base = nullptr;
  EXPECT_TRUE(log.empty());
  movedBase = nullptr;
  EXPECT_THAT(log, ElementsAre("object forget", "object deleted"));
}

TEST(TRefPtrTest, AssigningTheHeldObjectKeepsIt) {
  TEventLog log;
  TRefPtr<TLoggedObject> owner(new TLoggedObject(log, "object"));
  TRefPtr<TLoggedObject>& alias = owner;
  // Each of these three assignments targets the object already held. Dropping the old count before
  // taking the new one would reach zero and delete it, so the count must stay at 1 and the log
  // must stay empty.
  owner = alias;
  owner = owner.Get();
  owner = std::move(alias);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->GetReferenceCount(), 1u);
  EXPECT_TRUE(log.empty());
}

TEST(TRefPtrTest, AssignmentReleasesTheFormerObject) {
  TEventLog log;
  TRefPtr<TLoggedObject> owner(new TLoggedObject(log, "old"));
  TRefPtr<TLoggedObject> other(new TLoggedObject(log, "new"));
  // owner was the only holder of "old", so the assignment deletes it at once and other's count
  // rises to 2.
  owner = other;
  EXPECT_THAT(log, ElementsAre("old forget", "old deleted"));
  EXPECT_EQ(other->GetReferenceCount(), 2u);

  owner = TRefPtr<TLoggedObject>(new TLoggedObject(log, "moved"));
  EXPECT_EQ(other->GetReferenceCount(), 1u);
  EXPECT_EQ(owner->Name(), "moved");
  EXPECT_EQ(owner->GetReferenceCount(), 1u);

  TRefPtr<TLoggedObject> target(new TLoggedObject(log, "target"));
  // Move assignment releases target's own object, logging its forget and deletion, and leaves
  // owner empty.
  target = std::move(owner);
  EXPECT_EQ(owner.Get(), nullptr);
  EXPECT_EQ(target->Name(), "moved");
  EXPECT_THAT(log, ElementsAre("old forget", "old deleted", "target forget", "target deleted"));
}

} // namespace
