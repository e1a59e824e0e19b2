// The two process-wide interaction switches. Batch mode (off at start, the
// program's entry switches it on) turns a message that would reach a message
// handler into a fatal error. The message mode says whether messages may be
// shown to the user: 0 (the default) they may; 2 means URLs are recorded
// instead of opened; any other value keeps the fault and fatal boxes away.
//
// Thread-safety: set on the main thread during start-up, read anywhere
// afterwards.
#pragma once

#include <cstdint>

// Start-up switches batch mode on; the program never switches it off again.
void SSetBatchMode(bool on = true);
bool SIsBatchMode();

std::int32_t SGetMessageMode();
// Mode 0, recorded as chosen.
void SResetMessageMode();
// Any mode, recorded as chosen; hosts that drive the program from outside
// (and tests) choose mode 2 to record URLs instead of opening them.
void SSetMessageMode(std::int32_t mode);
