/*
 * Checks that TInterfaceRefPtr holds an interface pointer while counting references on the
 * TForgetable owner behind it. Copies share the count, moves transfer it, self-assignment keeps
 * the object, and the last release deletes it. TGreeter counts live instances through an int, so
 * each deletion is visible.
 */
#include "Kestos/object/TInterfaceRefPtr.h"

#include <gtest/gtest.h>

namespace {

class IGreeter {
public:
  virtual ~IGreeter() = default;
  virtual int Greet() const = 0;
};

class TGreeter : public TForgetable, public IGreeter {
public:
  explicit TGreeter(int* alive) : mAlive(alive) { ++*mAlive; }
  ~TGreeter() override { --*mAlive; }
  int Greet() const override { return 42; }

private:
  int* mAlive;
};

TEST(TInterfaceRefPtrTest, CopiesShareTheOwnerAndTheLastReleaseDeletesIt) {
  int alive = 0;
  TInterfaceRefPtr<IGreeter> first(new TGreeter(&alive));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Greet(), 42);
  EXPECT_EQ(first.GetOwner()->GetReferenceCount(), 1u);
  {
    TInterfaceRefPtr<IGreeter> second = first;
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_EQ(first.GetOwner()->GetReferenceCount(), 2u);
    // The move takes over second's count without adding one, so the count stays at 2 and second
    // becomes empty.
    TInterfaceRefPtr<IGreeter> moved(std::move(second));
    EXPECT_FALSE(second);
    EXPECT_EQ(first.GetOwner()->GetReferenceCount(), 2u);
  }
  // At the brace, moved releases its count, leaving 1, so the object is still alive.
  EXPECT_EQ(alive, 1);
  first = first; // self-assignment keeps the object
  EXPECT_EQ(alive, 1);
  first.Reset();
  EXPECT_FALSE(first);
  EXPECT_EQ(first.GetOwner(), nullptr);
  EXPECT_EQ(alive, 0);
}

TEST(TInterfaceRefPtrTest, AssignmentReleasesTheOldOwner) {
  int alive = 0;
  TRefPtr<TGreeter> counted(new TGreeter(&alive));
  // Building from a TRefPtr adds one count on the same object, giving 2.
  TInterfaceRefPtr<IGreeter> pointer(counted);
  EXPECT_EQ(counted->GetReferenceCount(), 2u);
  // The assignment releases counted's object back to count 1. Both objects now exist, so alive is
  // 2.
  pointer = TInterfaceRefPtr<IGreeter>(new TGreeter(&alive));
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(counted->GetReferenceCount(), 1u);
  counted = nullptr;
  EXPECT_EQ(alive, 1);
  pointer = TInterfaceRefPtr<IGreeter>();
  EXPECT_EQ(alive, 0);
}

} // namespace
