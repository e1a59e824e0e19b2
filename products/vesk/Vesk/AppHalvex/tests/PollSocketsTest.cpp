/*
 * Tests SPollSockets with TPollApi, a fake that records each polled number and the timeout and
 * marks chosen numbers readable. Sockets sharing a number are polled once, numbers go in ascending
 * order, and a failed poll throws.
 */
#include "AppHalvex/PollSockets.h"

#include "IpcTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

using testing::ElementsAre;

namespace {

// Records the poll records and marks the requested numbers readable.
struct TPollApi {
  std::vector<int> readable;
  int result = 0;
  int error = 0;
  std::vector<int> polled;
  int timeout = 0;

  // Also checks that each record asks only for input.
  int poll(nn_pollfd* records, int count, int timeoutMs) {
    timeout = timeoutMs;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(records[i].events, NN_POLLIN);
      polled.push_back(records[i].fd);
      for (int number : readable)
        if (records[i].fd == number)
          records[i].revents = NN_POLLIN;
    }
    return result;
  }
  int errnum() { return error; }
  const char* strerror(int code) { return nn_strerror(code); }
};

TEST(PollSocketsTest, PollsEachNumberOnceInAscendingOrder) {
  TNumberedSocket five(5), two(2), laterTwo(2), nine(9);
  TPollApi api;
  api.readable = {2, 9};
  api.result = 2;
  const auto readable = SPollSockets(api, {&five, &two, &nine, &laterTwo}, 500);
  EXPECT_THAT(api.polled, ElementsAre(2, 5, 9));
  EXPECT_EQ(api.timeout, 500);
  // Both sockets numbered 2 share one record, and the result holds the later of them, then nine.
  EXPECT_THAT(readable, ElementsAre(&laterTwo, &nine));
}

TEST(PollSocketsTest, AFailedPollThrowsWithNanomsgsText) {
  TNumberedSocket socket(3);
  TPollApi api;
  api.result = -1;
  api.error = EBADF;
  try {
    SPollSockets(api, {&socket}, 10);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    // The fixed prefix followed by nanomsg's text for the error.
    EXPECT_EQ(std::string(error.what()),
              std::string("polling failed because: ") + nn_strerror(EBADF));
  }
}

} // namespace
