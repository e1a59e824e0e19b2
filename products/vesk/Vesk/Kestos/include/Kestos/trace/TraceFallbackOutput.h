// Where trace output goes when no trace file is open: standard error, which
// is also where an attached debugger sees the process's output.
//
// Thread-safety: any thread; each call is one write of the C runtime's
// stream, so it stays whole.
#pragma once

// Writes the NUL-terminated text (nothing for null) and, when flush is set,
// flushes standard error.
void STraceFallbackOutput(const char* text, bool flush);
