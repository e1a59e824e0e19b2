// The built-in module QuorvanHalvex: HasInternetConnection and
// IsCurrentProcessOrphan.
//
// Thread-safety: the functions keep no state; module set-up runs on the
// interpreter's thread.
#pragma once

// Enters the module into the interpreter's built-in table; before RunPython.
bool SRegisterQuorvanHalvexModule();

// The initialiser: imports the module; a failure is printed and cleared.
void initQuorvanHalvex();

// Some interface other than loopback is up, running and has an address.
bool HasInternetConnection();

// The parent recorded at start-up has gone and no "Quorvan Index.exe" runs.
bool IsCurrentProcessOrphan();
