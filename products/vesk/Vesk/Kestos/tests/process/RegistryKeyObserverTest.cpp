/*
 * Checks a registry key observer against an emptied registry. Each test opens "Watched" under the
 * local-machine root, hands the key and an event to the observer, and reads HasChanged after Arm,
 * Rearm and value writes. The fixture's EmptyRegistry member swaps in the empty registry and
 * brings the system one back when the test ends. Log captures record what arming and destruction
 * report.
 */
#include "process/RegistryKeyObserver.h"

#include "Kestos/object/TRefPtr.h"
#include "process/SystemInfoTestSupport.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using quorvan::system::EventHandle;
using quorvan::system::RegistryKeyHandle;
using quorvan::system::RegistryRoot;
using quorvan::system::RegistryValue;
using sysinfotest::EmptyRegistry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fails the test, not the program, when the key cannot be opened; the handle then stays
// value-initialised.
RegistryKeyHandle OpenKey(const char* path) {
  RegistryKeyHandle key{};
  EXPECT_EQ(quorvan::system::OpenRegistryKey(RegistryRoot::localMachine, path, key), 0);
  return key;
}

class RegistryKeyObserverTest : public ::testing::Test {
protected:
  // Members are built before this body runs, so the key is created in the already emptied registry
  // and goes away with it.
  RegistryKeyObserverTest() {
    quorvan::system::CreateRegistryKey(RegistryRoot::localMachine, "Watched\\Sub");
  }

  EmptyRegistry mRegistry;
};

TEST_F(RegistryKeyObserverTest, ReportsEachChangeOnceRearmed) {
  TRefPtr<TRegistryKeyObserver> observer(
      new TRegistryKeyObserver(OpenKey("Watched"), quorvan::system::CreateManualResetEvent()));
  observer->Arm();
  EXPECT_FALSE(observer->HasChanged());
  observer->Rearm(); // nothing to rearm

  // A write to the subkey is not reported; only values of the watched key itself count.
  EmptyRegistry::Set("Watched\\Sub", "v", RegistryValue::Dword(1));
  EXPECT_FALSE(observer->HasChanged());
  EmptyRegistry::Set("Watched", "v", RegistryValue::Dword(1));
  EXPECT_TRUE(observer->HasChanged());
  // The report stays set on repeated reads until Rearm clears it.
  EXPECT_TRUE(observer->HasChanged());

  observer->Rearm();
  EXPECT_FALSE(observer->HasChanged());
  EmptyRegistry::Set("Watched", "v", RegistryValue::Dword(2));
  EXPECT_TRUE(observer->HasChanged());
}

TEST_F(RegistryKeyObserverTest, WithoutArmingNothingIsReported) {
  TRefPtr<TRegistryKeyObserver> observer(
      new TRegistryKeyObserver(OpenKey("Watched"), quorvan::system::CreateManualResetEvent()));
  // Changes made before Arm are not seen.
  EmptyRegistry::Set("Watched", "v", RegistryValue::Dword(1));
  EXPECT_FALSE(observer->HasChanged());
}

TEST_F(RegistryKeyObserverTest, FailuresAreLoggedAndDestructionCompletes) {
  // Declared outside the block so the capture also covers the observer's destruction.
  logtest::CapturedLines lines;
  {
    RegistryKeyHandle key = OpenKey("Watched");
    quorvan::system::CloseRegistryKey(key); // the observer's key is stale
    // Both handles are unusable: the key is already closed and no event is given. Arm logs the
    // first expected line and destruction logs the other two, in this order.
    TRefPtr<TRegistryKeyObserver> observer(new TRegistryKeyObserver(key, EventHandle::none));
    observer->Arm();
    EXPECT_FALSE(observer->HasChanged());
  }
  EXPECT_THAT(lines.Lines(), ElementsAre("error: Error registering notifier",
                                         "error: WinRegistry: Error closing event handle: 9",
                                         "error: Error closing key"));
}

TEST_F(RegistryKeyObserverTest, ClosingItsOwnHandlesLogsNothing) {
  logtest::CapturedLines lines;
  {
    TRefPtr<TRegistryKeyObserver> observer(
        new TRegistryKeyObserver(OpenKey("Watched"), quorvan::system::CreateManualResetEvent()));
    observer->Arm();
  }
  EXPECT_THAT(lines.Lines(), IsEmpty());
}

} // namespace
