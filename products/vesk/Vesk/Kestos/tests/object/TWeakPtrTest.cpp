#include "Kestos/object/TWeakPtr.h"

#include "Kestos/object/TRefPtr.h"
#include "object/ObjectTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <utility>

using testing::ElementsAre;

namespace {

// A weak pointer that logs when its target goes; a move names the new one.
class TLoggedWeakPtr : public TWeakPtr<TLoggedObject> {
public:
  TLoggedWeakPtr(TEventLog& log, std::string name, TLoggedObject* target)
      : TWeakPtr(target), mLog(log), mName(std::move(name)) {}
  TLoggedWeakPtr(TLoggedWeakPtr&& other, std::string name)
      : TWeakPtr(std::move(other)), mLog(other.mLog), mName(std::move(name)) {}

  void TargetGone() noexcept override {
    mLog.push_back(mName + " gone");
    TWeakPtr::TargetGone();
  }

private:
  TEventLog& mLog;
  std::string mName;
};

TEST(TWeakPtrTest, ReadsTargetUntilForgottenOrDead) {
  TEventLog log;
  TWeakPtr<TLoggedObject> forgotten, deleted;
  {
    TRefPtr<TLoggedObject> owner(new TLoggedObject(log, "owned"));
    forgotten = owner.Get();
    EXPECT_EQ(forgotten.Get(), owner.Get());
    EXPECT_EQ(forgotten->Name(), "owned");
    EXPECT_TRUE(forgotten);
  }
  EXPECT_EQ(forgotten.Get(), nullptr);
  EXPECT_FALSE(forgotten);

  auto* object = new TLoggedObject(log, "plain");
  deleted = object;
  delete object;
  EXPECT_EQ(deleted.Get(), nullptr);
}

// a, b and c watch the object (c is the head); one of b and c is moved into a
// new pointer and d is attached afterwards. The order of clearing shows that
// the new pointer holds the old one's place, and that d went in after the
// right head (an emptied head would be a use after free).
TEST(TWeakPtrTest, MoveTakesOverThePlaceInTheRing) {
  struct Case {
    int moved;
    std::vector<std::string> order;
  } cases[] = {
      {1, {"a gone", "moved gone", "c gone", "d gone"}},
      {2, {"a gone", "b gone", "moved gone", "d gone"}},
  };
  for (const Case& test : cases) {
    TEventLog log;
    TLoggedObject object(log, "object");
    TLoggedWeakPtr a(log, "a", &object);
    std::optional<TLoggedWeakPtr> sources[2];
    sources[0].emplace(log, "b", &object);
    sources[1].emplace(log, "c", &object);
    TLoggedWeakPtr moved(std::move(*sources[test.moved - 1]), "moved");
    EXPECT_EQ(sources[test.moved - 1]->Get(), nullptr);
    EXPECT_EQ(moved.Get(), &object);
    sources[test.moved - 1].reset();
    TLoggedWeakPtr d(log, "d", &object);
    object.TForgetable::Forget();
    EXPECT_EQ(log, test.order) << "moved " << test.moved;
  }
}

TEST(TWeakPtrTest, MovingTheOnlyReferenceKeepsARingOfOne) {
  TEventLog log;
  TLoggedObject object(log, "object");
  std::optional<TLoggedWeakPtr> source;
  source.emplace(log, "source", &object);
  TLoggedWeakPtr moved(std::move(*source), "moved");
  source.reset();
  object.TForgetable::Forget();
  EXPECT_THAT(log, ElementsAre("moved gone"));
}

TEST(TWeakPtrTest, CopiesAndAssignmentsWatchTheirOwnTargets) {
  TEventLog log;
  TLoggedObject first(log, "first"), second(log, "second");
  TWeakPtr<TLoggedObject> a(&first);
  TWeakPtr<TLoggedObject> copy(a);
  TWeakPtr<TLoggedObject> assigned(&second);
  TWeakPtr<TLoggedObject> moveAssigned(&first);
  assigned = copy;
  moveAssigned = TWeakPtr<TLoggedObject>(&second);
  EXPECT_EQ(copy.Get(), &first);
  EXPECT_EQ(assigned.Get(), &first);
  EXPECT_EQ(moveAssigned.Get(), &second);

  first.TForgetable::Forget();
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_EQ(assigned.Get(), nullptr);
  EXPECT_EQ(moveAssigned.Get(), &second);

  moveAssigned = moveAssigned; // no-op, stays watching
  moveAssigned = nullptr;
  EXPECT_EQ(moveAssigned.Get(), nullptr);
  second.TForgetable::Forget();
}

class IObserved {
public:
  virtual ~IObserved() = default;
  virtual int Value() const = 0;
};

class TObserved : public TForgetable, public IObserved {
public:
  int Value() const override { return 7; }
};

TEST(TWeakPtrTest, InterfaceTargetIsCastAcross) {
  TWeakPtr<IObserved> observer;
  {
    TRefPtr<TObserved> object(new TObserved);
    IObserved* interface = object.Get();
    observer = interface;
    EXPECT_EQ(observer.GetTarget(), static_cast<TForgetable*>(object.Get()));
    EXPECT_EQ(observer.Get(), interface);
    EXPECT_EQ(observer->Value(), 7);
  }
  EXPECT_EQ(observer.Get(), nullptr);
}

} // namespace
