/*
 * Tests manual-reset events. A signalled event stays signalled across reads until it is reset.
 * After close, that handle and EventHandle::none are refused with EBADF and read as not signalled.
 */
#include "quorvan/system/Event.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quorvan::system {
namespace {

TEST(EventTest, StaysSignalledUntilReset) {
  EventHandle event = CreateManualResetEvent();
  EXPECT_FALSE(IsEventSignalled(event));
  EXPECT_EQ(SignalEvent(event), 0);
  EXPECT_TRUE(IsEventSignalled(event));
  EXPECT_TRUE(IsEventSignalled(event));
  EXPECT_EQ(ResetEvent(event), 0);
  EXPECT_FALSE(IsEventSignalled(event));
  EXPECT_EQ(CloseEvent(event), 0);
}

TEST(EventTest, ClosedAndUnknownHandlesAreRefused) {
  EventHandle event = CreateManualResetEvent();
  ASSERT_EQ(SignalEvent(event), 0);
  ASSERT_EQ(CloseEvent(event), 0);
  for (EventHandle handle : {event, EventHandle::none}) {
    EXPECT_EQ(SignalEvent(handle), EBADF);
    EXPECT_EQ(ResetEvent(handle), EBADF);
    EXPECT_EQ(CloseEvent(handle), EBADF);
    EXPECT_FALSE(IsEventSignalled(handle));
  }
  // A new event must not reuse the handle value of the closed one.
  EXPECT_NE(CreateManualResetEvent(), event);
}

} // namespace
} // namespace quorvan::system
