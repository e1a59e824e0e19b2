//===- INanoMsgSocket.h - One nanomsg socket --------------------*- C++ -*-===//
//
// The interface through which the socket manager opens, polls, reads, writes
// and closes one nanomsg socket without calling nanomsg itself.
//
// Thread-safety: as the implementation says; NanoMsgSocket allows one thread
// to send while another polls and receives.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_NANOMSG_INANOMSGSOCKET_H
#define QUORVAN_NANOMSG_INANOMSGSOCKET_H

#include <string>
#include <vector>

namespace quorvan::nanomsg {

/// Send modes.
inline constexpr int kSendWait = 0;
inline constexpr int kSendNoWait = 1;

/// Send results.
inline constexpr int kSendOk = 0;
inline constexpr int kSendFailed = 1;
inline constexpr int kSendWouldBlock = 2;
inline constexpr int kSendTimedOut = 3;

/// The last failure of a socket; code 0 and no text when there was none.
struct SocketError {
  int code = 0;
  std::string text;
};

class INanoMsgSocket {
public:
  /// Closes as close() does.
  virtual ~INanoMsgSocket() = default;

  virtual bool isOpen() const = 0;
  /// One message; kSendOk, kSendFailed, kSendWouldBlock or kSendTimedOut.
  virtual int send(const std::vector<unsigned char>& bytes, int mode) = 0;
  /// One message into \p bytes (replacing them); its size, or -1.
  virtual int receive(std::vector<unsigned char>& bytes) = 0;
  /// Waits up to \p timeoutMs for a message; false when the wait failed.
  virtual bool waitReadable(bool& readable, int timeoutMs) = 0;
  virtual void close() = 0;
  virtual void open() = 0;
  /// The nanomsg socket number; -1 when closed.
  virtual int fd() const = 0;
  virtual SocketError lastError() const = 0;
  virtual const std::string& address() const = 0;
  virtual int protocol() const = 0;
  /// 0, or -1 with errno set when there is no valid socket.
  virtual int setSendTimeout(int timeoutMs) = 0;
};

} // namespace quorvan::nanomsg

#endif // QUORVAN_NANOMSG_INANOMSGSOCKET_H
