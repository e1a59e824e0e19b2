// The state of the trace output, shared with its tests.
#pragma once

// Closes the trace file and forgets the file name and the open attempt, as
// at process start.
void SResetTraceOutputForTesting();
