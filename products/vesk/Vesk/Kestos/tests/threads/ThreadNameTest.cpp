/*
 * Tests for naming threads: SSetCurrentThreadName names the calling thread and
 * SSetThreadDescription names another thread from UTF-16 text, both read back with
 * pthread_getname_np. Names are cut to 15 bytes, and a UTF-8 character that would be split at that
 * limit is left out whole.
 */
#include "Kestos/threads/ThreadName.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <future>
#include <string>
#include <thread>

namespace {

std::string SystemName(pthread_t thread) {
  char name[32] = {};
  ::pthread_getname_np(thread, name, sizeof name);
  return name;
}

TEST(ThreadNameTest, CurrentThreadGetsTheNameCutToFifteenBytes) {
  std::string seen;
  std::thread([&] {
    SSetCurrentThreadName("IPC Channel Reader");
    seen = SystemName(::pthread_self());
  }).join();
  EXPECT_EQ(seen, "IPC Channel Rea");
}

TEST(ThreadNameTest, DescriptionNamesAnotherThreadInUtf8) {
  std::promise<void> named;
  std::promise<std::string> seen;
  std::thread other([&] {
    // Waits until the main thread has named it, so the name read back is the new one.
    named.get_future().wait();
    seen.set_value(SystemName(::pthread_self()));
  });
  // The 15th and 16th bytes are one character, which is left out whole.
  EXPECT_EQ(SSetThreadDescription(other.native_handle(), u"\u00DCber-Resample\u00DC-x"), 0);
  named.set_value();
  EXPECT_EQ(seen.get_future().get(), "\xC3\x9C"
                                     "ber-Resample");
  other.join();
}

} // namespace
