// The built-in module QuorvanIPC: create_ipc_channel and the class
// IPCChannel (NIPCChannelWrapper::IPCChannelWrapper) over the channel to
// Vesk. Received events reach Python callbacks only inside send and poll.
//
// Thread-safety: the interpreter's thread, with the interpreter lock held.
#pragma once

// Enters the module into the interpreter's built-in table; before RunPython.
bool SRegisterQuorvanIPCModule();

// The initialiser: imports the module; a failure is thrown as
// boost::python::error_already_set.
void InitAndImportQuorvanIPC();
