// Helpers of the IPC tests: temporary "ipc://" addresses, a bound nanomsg
// PAIR peer, bounded waits and message builders.
#pragma once

#include <nanomsg/nn.h>
#include <nanomsg/pair.h>

#include "quorvan/nanomsg/INanoMsgSocket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using TBytes = std::vector<unsigned char>;

// A fresh endpoint in the temporary folder.
inline std::string TempIpcAddress() {
  static std::atomic<int> counter{0};
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder && *folder ? folder : "/tmp";
  path += "/halvex-ipc-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".ipc";
  ::unlink(path.c_str());
  return "ipc://" + path;
}

// Polls the condition every few milliseconds until it holds or the limit
// passes; the result is the condition's last value.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The far end of the link: a PAIR socket bound to the address.
class TBoundPeer {
public:
  explicit TBoundPeer(const std::string& address) : mSocket(nn_socket(AF_SP, NN_PAIR)) {
    EXPECT_GE(mSocket, 0) << nn_strerror(nn_errno());
    EXPECT_GE(nn_bind(mSocket, address.c_str()), 0) << nn_strerror(nn_errno());
    const int sendTimeoutMs = 5000;
    nn_setsockopt(mSocket, NN_SOL_SOCKET, NN_SNDTIMEO, &sendTimeoutMs, sizeof sendTimeoutMs);
  }
  TBoundPeer(const TBoundPeer&) = delete;
  TBoundPeer& operator=(const TBoundPeer&) = delete;
  ~TBoundPeer() { nn_close(mSocket); }

  // Waits (up to 5 s) for a connected client.
  bool Send(const TBytes& message) {
    return nn_send(mSocket, message.data(), message.size(), 0) == static_cast<int>(message.size());
  }

  std::optional<TBytes> Receive(int timeoutMs) {
    nn_setsockopt(mSocket, NN_SOL_SOCKET, NN_RCVTIMEO, &timeoutMs, sizeof timeoutMs);
    void* message = nullptr;
    const int size = nn_recv(mSocket, &message, NN_MSG, 0);
    if (size < 0)
      return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(message);
    TBytes result(bytes, bytes + size);
    nn_freemsg(message);
    return result;
  }

  int Number() const { return mSocket; }

private:
  int mSocket;
};

// An event message with the given sizes and body, however wrong they are.
inline TBytes RawEventMessage(std::uint32_t nameSize, std::uint32_t payloadSize,
                              const std::string& body) {
  TBytes message;
  for (std::uint32_t value : {nameSize, payloadSize})
    for (int i = 0; i < 4; ++i)
      message.push_back(static_cast<unsigned char>(value >> (8 * i)));
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

// A socket that is only a number, for the poller.
class TNumberedSocket : public quorvan::nanomsg::INanoMsgSocket {
public:
  explicit TNumberedSocket(int number) : mNumber(number) {}
  bool isOpen() const override { return true; }
  int send(const std::vector<unsigned char>&, int) override { return 1; }
  int receive(std::vector<unsigned char>&) override { return -1; }
  bool waitReadable(bool&, int) override { return false; }
  void close() override {}
  void open() override {}
  int fd() const override { return mNumber; }
  quorvan::nanomsg::SocketError lastError() const override { return {}; }
  const std::string& address() const override { return mAddress; }
  int protocol() const override { return 16; }
  int setSendTimeout(int) override { return 0; }

private:
  int mNumber;
  std::string mAddress;
};
