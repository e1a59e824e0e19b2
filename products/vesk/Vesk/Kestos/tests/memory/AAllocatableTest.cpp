/*
 * Checks how objects derived from TForgetable get their memory. A type smaller than
 * SMaxSmallBlockSize must come from the small-block pool of exactly its size, and be freed there
 * by delete through the base class. Larger types must bypass every pool. Deleting a
 * TNonAllocatable that was created with new must abort the process.
 */
#include "Kestos/memory/AAllocatable.h"

#include "Kestos/memory/SmallBlockPool.h"
#include "Kestos/memory/TNonAllocatable.h"
#include "Kestos/object/TForgetable.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>

namespace {

template <std::size_t Extra> class TSized : public TForgetable {
public:
  // Extra bytes of padding set sizeof, and with it the pool that must serve the type.
  char mPadding[Extra] = {};
};

// Deleting through the base passes the dynamic size; a wrong size would not
// be found in that size's pool and end the process as memory corruption.
template <typename T> void ExpectPooledByExactSize() {
  // Keeps each pooled case inside the pooled range at compile time.
  static_assert(sizeof(T) < SMaxSmallBlockSize());
  TForgetable* object = new T;
  EXPECT_TRUE(SSmallBlockPool(sizeof(T)).Owns(object)) << sizeof(T);
  delete object;
}

TEST(AAllocatableTest, SmallObjectsComeFromThePoolOfTheirSize) {
  ExpectPooledByExactSize<TSized<0>>();
  ExpectPooledByExactSize<TSized<16>>();
  ExpectPooledByExactSize<TSized<32>>();
}

template <typename T> void ExpectNotPooled() {
  static_assert(sizeof(T) >= SMaxSmallBlockSize());
  TForgetable* object = new T;
  // No pool of any size below the limit may own the object.
  for (std::size_t size = 0; size < SMaxSmallBlockSize(); ++size)
    EXPECT_FALSE(SSmallBlockPool(size).Owns(object)) << size;
  delete object;
}

TEST(AAllocatableTest, LargeObjectsBypassThePools) {
  ExpectNotPooled<TSized<40>>();
  ExpectNotPooled<TSized<100>>();
}

class TMember : public TNonAllocatable {};

TEST(TNonAllocatableDeathTest, DeletingFromTheHeapAborts) {
  // The threadsafe style runs the death test in a fresh process, which avoids forking a process
  // that may hold other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The delete of a TMember through its TNonAllocatable base must end in SIGABRT; the empty
  // pattern accepts any output.
  EXPECT_EXIT(
      {
        TNonAllocatable* member = new TMember;
        delete member;
      },
      testing::KilledBySignal(SIGABRT), "");
}

} // namespace
