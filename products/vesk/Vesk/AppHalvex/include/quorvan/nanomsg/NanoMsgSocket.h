//===- NanoMsgSocket.h - One nanomsg socket ---------------------*- C++ -*-===//
//
// NanoMsgSocket wraps one nanomsg socket with one endpoint. The Api policy
// supplies the nanomsg calls, the Trait makes the endpoint (ClientTrait
// connects). Every failure is kept as the last error and closes the socket,
// which then stays closed until open() is called again. The socket takes
// messages of any size: nanomsg's receive limit would end the link for good
// at the first larger message, and the peer is the trusted parent.
//
// Thread-safety: one thread may send while another polls and receives; either
// may meet an error and close. The socket and endpoint numbers are atomic and
// each number is closed by exactly the one thread that takes it out, so a
// number that nanomsg has meanwhile given to a new socket is never closed by
// mistake; the error fields are guarded by a small lock. open() and the
// destructor belong to the owner.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_NANOMSG_NANOMSGSOCKET_H
#define QUORVAN_NANOMSG_NANOMSGSOCKET_H

#include "quorvan/nanomsg/INanoMsgSocket.h"
#include "quorvan/nanomsg/NanoMsgApi.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quorvan::nanomsg {

/// Makes the endpoint by connecting; nanomsg reaches the peer in the
/// background, so this fails only for a bad address or lack of resources.
template <class Api> class ClientTrait {
public:
  explicit ClientTrait(Api* api) noexcept : mApi(api) {}
  int makeEndpoint(int socket, const char* address) { return mApi->connect(socket, address); }

private:
  Api* mApi;
};

template <class Api, class Trait = ClientTrait<Api>>
class NanoMsgSocket final : public INanoMsgSocket {
public:
  NanoMsgSocket(int protocol, std::string address, Api api = Api())
      : mTrait(&mApi), mApi(std::move(api)), mProtocol(protocol), mAddress(std::move(address)) {}
  NanoMsgSocket(const NanoMsgSocket&) = delete;
  NanoMsgSocket& operator=(const NanoMsgSocket&) = delete;
  ~NanoMsgSocket() override { close(); }

  bool isOpen() const override { return mSocket.load() != -1 && mEndpoint.load() >= 1; }

  int send(const std::vector<unsigned char>& bytes, int mode) override {
    const int socket = openSocket();
    if (socket == -1)
      return kSendFailed;
    const int flags = mode == kSendNoWait ? NN_DONTWAIT : 0;
    if (mApi.send(socket, bytes.data(), bytes.size(), flags) >= 0)
      return kSendOk;
    const int error = mApi.errnum();
    if (mode == kSendNoWait && error == EAGAIN)
      return kSendWouldBlock;
    if (mode == kSendWait && error == ETIMEDOUT)
      return kSendTimedOut;
    onError();
    return kSendFailed;
  }

  int receive(std::vector<unsigned char>& bytes) override {
    const int socket = openSocket();
    if (socket == -1)
      return -1;
    void* message = nullptr;
    const int size = mApi.recv(socket, &message, 0);
    if (size < 0) {
      if (mApi.errnum() != EAGAIN)
        onError();
      return -1;
    }
    const auto* begin = static_cast<const unsigned char*>(message);
    try {
      bytes.assign(begin, begin + size);
    } catch (...) {
      mApi.freemsg(message);
      throw;
    }
    mApi.freemsg(message);
    return size;
  }

  bool waitReadable(bool& readable, int timeoutMs) override {
    nn_pollfd record{mSocket.load(), NN_POLLIN, 0};
    if (mApi.poll(&record, 1, timeoutMs) == -1) {
      onError();
      return false;
    }
    readable = (record.revents & NN_POLLIN) != 0;
    return true;
  }

  void close() override {
    const int endpoint = mEndpoint.exchange(-1);
    const int socket = mSocket.exchange(-1);
    if (endpoint != -1 && socket != -1)
      mApi.shutdown(socket, endpoint);
    if (socket != -1)
      mApi.close(socket);
  }

  void open() override {
    if (isOpen())
      return;
    close(); // a socket left without an endpoint
    setError(0, std::string());
    const int socket = mApi.socket(mProtocol);
    if (socket == -1) {
      onError();
      return;
    }
    mSocket.store(socket);
    if (mApi.setReceiveMaxSize(socket, kUnlimitedReceiveSize) != 0) {
      onError();
      return;
    }
    const int endpoint = mTrait.makeEndpoint(socket, mAddress.c_str());
    if (endpoint < 0) {
      mEndpoint.store(-1);
      onError();
      return;
    }
    mEndpoint.store(endpoint);
  }

  int fd() const override { return mSocket.load(); }

  SocketError lastError() const override {
    std::lock_guard<std::mutex> lock(mErrorLock);
    return SocketError{mErrorCode, mErrorText};
  }

  const std::string& address() const override { return mAddress; }
  int protocol() const override { return mProtocol; }

  int setSendTimeout(int timeoutMs) override {
    return mApi.setSendTimeout(mSocket.load(), timeoutMs);
  }

private:
  static constexpr int kUnlimitedReceiveSize = -1;

  // The socket number while open, else -1.
  int openSocket() const { return isOpen() ? mSocket.load() : -1; }

  void setError(int code, std::string text) {
    std::lock_guard<std::mutex> lock(mErrorLock);
    mErrorCode = code;
    mErrorText = std::move(text);
  }

  void onError() {
    const int error = mApi.errnum();
    setError(error, ".. shutting down because: " + std::string(mApi.strerror(error)));
    close();
  }

  Trait mTrait;
  Api mApi;
  const int mProtocol;
  std::atomic<int> mSocket{-1};
  std::atomic<int> mEndpoint{-1};
  const std::string mAddress;
  mutable std::mutex mErrorLock;
  int mErrorCode = 0;
  std::string mErrorText;
};

extern template class NanoMsgSocket<NanoMsgApi, ClientTrait<NanoMsgApi>>;

} // namespace quorvan::nanomsg

#endif // QUORVAN_NANOMSG_NANOMSGSOCKET_H
