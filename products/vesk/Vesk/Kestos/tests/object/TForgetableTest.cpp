/*
 * Checks how a TForgetable tells the weak references attached to it that it is going. Releasing
 * the last TRefPtr, Destroy, a plain delete and a direct TForgetable::Forget each clear the
 * attached references, and the shared log records every step so the expected order can be compared
 * entry by entry. The attached references form a ring, and the tests also cover leaving it: by
 * destruction, by attaching elsewhere, by Unlink, and by being dropped from inside another
 * reference's TargetGone. A copied object starts with no count and no references.
 */
#include "Kestos/object/TForgetable.h"

#include "Kestos/object/TRefPtr.h"
#include "object/ObjectTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

using testing::ElementsAre;

namespace {

// The TRefPtr ends at the closing brace. The log shows Forget first, then the references told in
// attach order, and the deletion only after all three.
TEST(TForgetableTest, ReleasingLastOwnerClearsWeakReferencesOldestFirst) {
  TEventLog log;
  TLoggedReference a(log, "a"), b(log, "b"), c(log, "c");
  {
    TRefPtr<TLoggedObject> object(new TLoggedObject(log, "object"));
    a.Attach(object.Get());
    b.Attach(object.Get());
    c.Attach(object.Get());
    EXPECT_EQ(c.GetTarget(), object.Get());
  }
  EXPECT_THAT(log, ElementsAre("object forget", "a gone", "b gone", "c gone", "object deleted"));
  EXPECT_EQ(a.GetTarget(), nullptr);
  EXPECT_EQ(b.GetTarget(), nullptr);
  EXPECT_EQ(c.GetTarget(), nullptr);
}

// Drops one of three references (c is the head), attaches d and reads the
// ring back through the order of Forget; a wrong head or stale link shows up
// as another order (or as a use after free under the sanitizers).
TEST(TForgetableTest, DroppedReferenceLeavesTheRing) {
  struct Case {
    int dropped;
    std::vector<std::string> order;
  } cases[] = {
      {0, {"b gone", "c gone", "d gone"}},
      {1, {"a gone", "c gone", "d gone"}},
      {2, {"a gone", "b gone", "d gone"}}, // the head moves to b
  };
  for (const Case& test : cases) {
    TEventLog log;
    TLoggedObject object(log, "object");
    const char* names[] = {"a", "b", "c"};
    // std::optional lets one reference be destroyed in the middle of the test while the others
    // stay attached.
    std::optional<TLoggedReference> references[3];
    for (int i = 0; i < 3; ++i) {
      references[i].emplace(log, names[i]);
      references[i]->Attach(&object);
    }
    // The destructor must unlink the reference. For dropped 0 the log then reads b, c, d, with no
    // entry for a and no walk through freed memory.
    references[test.dropped].reset();
    TLoggedReference d(log, "d");
    d.Attach(&object);
    // This calls the base Forget directly, bypassing TLoggedObject's override, so no "object
    // forget" entry appears and only the references log. The object is a local and is not deleted
    // here.
    object.TForgetable::Forget();
    EXPECT_EQ(log, test.order) << "dropped " << test.dropped;
  }
}

// The only reference leaves with its scope. Attaching later must then start a fresh ring, so only
// "later gone" is logged.
TEST(TForgetableTest, LastReferenceDroppedLeavesNoRing) {
  TEventLog log;
  TLoggedObject object(log, "object");
  {
    TLoggedReference alone(log, "alone");
    alone.Attach(&object);
  }
  TLoggedReference later(log, "later");
  later.Attach(&object);
  object.TForgetable::Forget();
  EXPECT_THAT(log, ElementsAre("later gone"));
}

// TLoggedObject's destructor body logs first. The base destructors run after it and clear a and b,
// which explains "object deleted" coming before the "gone" entries.
TEST(TForgetableTest, DeathWithoutForgetStillClearsWeakReferences) {
  TEventLog log;
  TLoggedReference a(log, "a"), b(log, "b");
  auto* object = new TLoggedObject(log, "object");
  a.Attach(object);
  b.Attach(object);
  delete object;
  EXPECT_THAT(log, ElementsAre("object deleted", "a gone", "b gone"));
  EXPECT_EQ(a.GetTarget(), nullptr);
  EXPECT_EQ(b.GetTarget(), nullptr);
}

// Destroy gives the same order as releasing the last TRefPtr: forget, then the references, then
// the deletion.
TEST(TForgetableTest, DestroyForgetsThenDeletes) {
  TEventLog log;
  TLoggedReference a(log, "a");
  auto* object = new TLoggedObject(log, "object");
  a.Attach(object);
  object->Destroy();
  EXPECT_THAT(log, ElementsAre("object forget", "a gone", "object deleted"));
}

// Attaching a to second must take it out of first's ring. Forgetting first then reaches only b,
// and forgetting second still reaches a.
TEST(TForgetableTest, AttachingElsewhereLeavesTheFormerRing) {
  TEventLog log;
  TLoggedObject first(log, "first"), second(log, "second");
  TLoggedReference a(log, "a"), b(log, "b");
  a.Attach(&first);
  b.Attach(&first);
  a.Attach(&second);
  EXPECT_EQ(a.GetTarget(), &second);
  first.TForgetable::Forget();
  EXPECT_THAT(log, ElementsAre("b gone"));
  second.TForgetable::Forget();
  EXPECT_THAT(log, ElementsAre("b gone", "a gone"));
}

// Unlink leaves the ring but keeps the pointer, so Forget no longer tells a and a still reads the
// object.
TEST(TForgetableTest, UnlinkKeepsTheTargetPointer) {
  TEventLog log;
  TLoggedObject object(log, "object");
  TLoggedReference a(log, "a");
  a.Attach(&object);
  a.Unlink();
  EXPECT_EQ(a.GetTarget(), &object);
  object.TForgetable::Forget();
  EXPECT_TRUE(log.empty());
}

// An observer told of the target's end may drop other observers of it.
TEST(TForgetableTest, ReferenceDroppedWhileForgettingIsNotTold) {
  // This reference clears another one from inside its own TargetGone while Forget is still walking
  // the ring.
  class TDroppingReference : public TLoggedReference {
  public:
    TDroppingReference(TEventLog& log, TWeakReference& victim)
        : TLoggedReference(log, "dropping"), mVictim(victim) {}
    void TargetGone() noexcept override {
      TLoggedReference::TargetGone();
      mVictim.Attach(nullptr);
    }

  private:
    TWeakReference& mVictim;
  };

  TEventLog log;
  TLoggedObject object(log, "object");
  TLoggedReference victim(log, "victim"), last(log, "last");
  TDroppingReference dropping(log, victim);
  dropping.Attach(&object);
  victim.Attach(&object);
  last.Attach(&object);
  object.TForgetable::Forget();
  // References are told in attach order: dropping, victim, last. Victim is removed before its
  // turn, so it is never told, yet its target is null.
  EXPECT_THAT(log, ElementsAre("dropping gone", "last gone"));
  EXPECT_EQ(victim.GetTarget(), nullptr);
}

// The original has one count and one reference. The copy starts at zero and unwatched, so
// forgetting it logs nothing and a stays on the original.
TEST(TForgetableTest, CopyIsANewUnwatchedObject) {
  TEventLog log;
  TLoggedObject original(log, "original");
  original.Retain();
  TLoggedReference a(log, "a");
  a.Attach(&original);
  TLoggedObject copy(original);
  EXPECT_EQ(copy.GetReferenceCount(), 0u);
  copy.TForgetable::Forget();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(a.GetTarget(), &original);
}

} // namespace
