/*
 * Instantiates the real-nanomsg client socket that its header declares extern.
 */
#include "quorvan/nanomsg/NanoMsgSocket.h"

namespace quorvan::nanomsg {

template class NanoMsgSocket<NanoMsgApi, ClientTrait<NanoMsgApi>>;

} // namespace quorvan::nanomsg
