//===- NanoMsgApi.h - The nanomsg calls -------------------------*- C++ -*-===//
//
// The nanomsg functions that NanoMsgSocket and the socket poller use, as one
// policy object, so that tests can put failing calls in their place.
//
// Thread-safety: stateless; as nanomsg itself (any thread).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_NANOMSG_NANOMSGAPI_H
#define QUORVAN_NANOMSG_NANOMSGAPI_H

#include <nanomsg/nn.h>

#include <cstddef>

namespace quorvan::nanomsg {

struct NanoMsgApi {
  int socket(int protocol) { return nn_socket(AF_SP, protocol); }
  int connect(int socket, const char* address) { return nn_connect(socket, address); }
  int shutdown(int socket, int endpoint) { return nn_shutdown(socket, endpoint); }
  int close(int socket) { return nn_close(socket); }

  /// One message of \p size bytes, without control data.
  int send(int socket, const void* data, std::size_t size, int flags) {
    nn_iovec part{const_cast<void*>(data), size};
    nn_msghdr header{&part, 1, nullptr, 0};
    return nn_sendmsg(socket, &header, flags);
  }

  /// One message that nanomsg allocates; *message then needs freemsg.
  int recv(int socket, void** message, int flags) {
    nn_iovec part{message, NN_MSG};
    nn_msghdr header{&part, 1, nullptr, 0};
    return nn_recvmsg(socket, &header, flags);
  }

  int freemsg(void* message) { return nn_freemsg(message); }
  int poll(nn_pollfd* records, int count, int timeoutMs) {
    return nn_poll(records, count, timeoutMs);
  }
  int setSendTimeout(int socket, int timeoutMs) {
    return nn_setsockopt(socket, NN_SOL_SOCKET, NN_SNDTIMEO, &timeoutMs, sizeof timeoutMs);
  }
  /// -1 lifts the limit (nanomsg's default is 1 MiB).
  int setReceiveMaxSize(int socket, int bytes) {
    return nn_setsockopt(socket, NN_SOL_SOCKET, NN_RCVMAXSIZE, &bytes, sizeof bytes);
  }
  int errnum() { return nn_errno(); }
  const char* strerror(int error) { return nn_strerror(error); }
};

} // namespace quorvan::nanomsg

#endif // QUORVAN_NANOMSG_NANOMSGAPI_H
