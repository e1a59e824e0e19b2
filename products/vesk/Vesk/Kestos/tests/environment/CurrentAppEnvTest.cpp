/*
 * Tests TAppEnvRef, a counted reference to an environment object, and the process-wide current
 * environment set by NAppEnv::SSetCurrentAppEnv. TFakeAppEnv sets a flag when destroyed, so each
 * test sees the moment its last reference is gone. ScopedCurrentAppEnv puts the previous
 * environment back afterwards. The cases cover counts across copy, move and self-assignment, and
 * the release of a replaced environment once outside copies are gone. They also cover
 * SLogFilesFolder following the current environment's preferences folder, and readers copying the
 * current reference on several threads while it is replaced.
 */
#include "environment/AppEnvTestSupport.h"

#include "Kestos/environment/CurrentAppEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using envtest::ScopedCurrentAppEnv;
using envtest::TFakeAppEnv;
using NAppEnv::TAppEnvRef;
using quorvan::filesystem::path;

// Of starts the count at 1. Get answers the IAppEnv view and GetOwner the TForgetable base of the
// same object. A copy raises the count, a move empties its source without changing the count, and
// self-assignment changes nothing. Only resetting the last reference destroys the object.
TEST(TAppEnvRefTest, CountsItsOwner) {
  bool destroyed = false;
  auto* appEnv = new TFakeAppEnv(&destroyed);
  TAppEnvRef first = TAppEnvRef::Of(appEnv);
  EXPECT_EQ(appEnv->GetReferenceCount(), 1u);
  EXPECT_EQ(first.Get(), static_cast<NAppEnv::IAppEnv*>(appEnv));
  EXPECT_EQ(first.GetOwner(), static_cast<TForgetable*>(appEnv));
  {
    TAppEnvRef copy = first;
    EXPECT_EQ(appEnv->GetReferenceCount(), 2u);
    TAppEnvRef moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(copy.GetOwner(), nullptr);
    EXPECT_EQ(appEnv->GetReferenceCount(), 2u);
    moved = moved;
    EXPECT_EQ(appEnv->GetReferenceCount(), 2u);
  }
  EXPECT_EQ(appEnv->GetReferenceCount(), 1u);
  TAppEnvRef other;
  other = first;
  first = TAppEnvRef();
  EXPECT_FALSE(destroyed);
  other.Reset();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(other);
}

// The log folder is the current environment's preferences folder. The second fake leaves its
// preferences empty, so after the replacement the log folder is empty. The copy taken before the
// replacement is what keeps the first environment alive.
TEST(CurrentAppEnvTest, ReplacementReleasesThePreviousEnvironment) {
  bool firstDestroyed = false;
  bool secondDestroyed = false;
  auto* first = new TFakeAppEnv(&firstDestroyed);
  first->mPreferences = path("/u/Vesk 1.0/Preferences");
  ScopedCurrentAppEnv scope(TAppEnvRef::Of(first));
  EXPECT_EQ(NAppEnv::SCurrentAppEnv().Get(), static_cast<NAppEnv::IAppEnv*>(first));
  EXPECT_EQ(NAppEnv::SLogFilesFolder(), first->mPreferences);

  TAppEnvRef kept = NAppEnv::SCurrentAppEnvRef();
  TAppEnvRef second = TAppEnvRef::Of(new TFakeAppEnv(&secondDestroyed));
  NAppEnv::SSetCurrentAppEnv(std::move(second));
  EXPECT_FALSE(second);
  EXPECT_FALSE(firstDestroyed); // the copy keeps it
  EXPECT_EQ(kept->PreferencesFolder(), first->mPreferences);
  EXPECT_TRUE(NAppEnv::SLogFilesFolder().empty());
  kept.Reset();
  EXPECT_TRUE(firstDestroyed);

  // Installing the holder's own pair changes nothing.
  NAppEnv::SSetCurrentAppEnv(std::move(NAppEnv::SCurrentAppEnv()));
  EXPECT_TRUE(NAppEnv::SCurrentAppEnv());
  EXPECT_FALSE(secondDestroyed);
}

// With no environment installed, the current reference is empty and no log folder is answered.
TEST(CurrentAppEnvTest, EmptyHolderAnswersNoLogFolder) {
  ScopedCurrentAppEnv scope{TAppEnvRef()};
  EXPECT_FALSE(NAppEnv::SCurrentAppEnvRef());
  EXPECT_TRUE(NAppEnv::SLogFilesFolder().empty());
}

// Four readers copy the current reference and query it in a loop. The main thread installs 50
// environments in turn and waits for 500 more reader rounds after each. In the end every replaced
// environment must be destroyed, and the last must be held only by the holder, with count 1.
TEST(CurrentAppEnvTest, CountedCopiesOnManyThreadsWhileReplaced) {
  constexpr int kEnvironments = 50;
  std::vector<TFakeAppEnv*> created;
  // make_unique of an array value-initialises it, so every flag starts false.
  auto flags = std::make_unique<bool[]>(kEnvironments);
  ScopedCurrentAppEnv scope{TAppEnvRef()};
  std::atomic<bool> stop{false};
  std::atomic<long> rounds{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&stop, &rounds] {
      while (!stop.load()) {
        ++rounds;
        TAppEnvRef appEnv = NAppEnv::SCurrentAppEnvRef();
        TAppEnvRef copy = appEnv;
        if (copy)
          (void)copy->PreferencesFolder();
        (void)NAppEnv::SLogFilesFolder();
      }
    });
  for (int i = 0; i < kEnvironments; ++i) {
    auto* appEnv = new TFakeAppEnv(&flags[i]);
    appEnv->mPreferences = path("/p") / path(std::to_string(i));
    created.push_back(appEnv);
    NAppEnv::SSetCurrentAppEnv(TAppEnvRef::Of(appEnv));
    // Let the readers work on each environment for a while.
    for (long target = rounds.load() + 500; rounds.load() < target;)
      std::this_thread::yield();
  }
  stop = true;
  for (std::thread& reader : readers)
    reader.join();
  for (int i = 0; i + 1 < kEnvironments; ++i)
    EXPECT_TRUE(flags[i]) << i;
  EXPECT_FALSE(flags[kEnvironments - 1]);
  EXPECT_EQ(created.back()->GetReferenceCount(), 1u);
}

} // namespace
