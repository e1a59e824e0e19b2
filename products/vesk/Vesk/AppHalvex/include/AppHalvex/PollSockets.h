// SPollSockets: one nn_poll over several nanomsg sockets.
//
// Thread-safety: as nanomsg; the sockets may be closed by another thread
// meanwhile (the poll then fails or reports nothing for them).
#pragma once

#include "quorvan/nanomsg/INanoMsgSocket.h"

#include <nanomsg/nn.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// The sockets that have a message to read, in ascending order of socket
// number; sockets that share a number are polled once, for the later one.
// Throws std::runtime_error "polling failed because: " + nanomsg's text when
// nn_poll fails.
template <class Api>
std::vector<quorvan::nanomsg::INanoMsgSocket*>
SPollSockets(Api& api, const std::vector<quorvan::nanomsg::INanoMsgSocket*>& sockets,
             int timeoutMs) {
  std::map<int, quorvan::nanomsg::INanoMsgSocket*> byNumber;
  for (quorvan::nanomsg::INanoMsgSocket* socket : sockets)
    byNumber[socket->fd()] = socket;

  std::vector<nn_pollfd> records;
  records.reserve(byNumber.size());
  for (const auto& entry : byNumber)
    records.push_back(nn_pollfd{entry.first, NN_POLLIN, 0});

  if (api.poll(records.data(), static_cast<int>(records.size()), timeoutMs) == -1)
    throw std::runtime_error(std::string("polling failed because: ") + api.strerror(api.errnum()));

  std::vector<quorvan::nanomsg::INanoMsgSocket*> readable;
  auto entry = byNumber.begin();
  for (const nn_pollfd& record : records) {
    if (record.revents & NN_POLLIN)
      readable.push_back(entry->second);
    ++entry;
  }
  return readable;
}
