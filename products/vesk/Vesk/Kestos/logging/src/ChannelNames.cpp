//===- ChannelNames.cpp - Standard channels -------------------------------===//

#include "quorvan/logging/ChannelNames.h"

namespace quorvan::logging {

ChannelNames& channelNames() {
  static ChannelNames names;
  return names;
}

} // namespace quorvan::logging
