// The trace output: the last-resort text sink. It writes to the file that
// the debug option "TraceLog" names ("+name" appends, any other name starts
// the file anew), opened by the first write after the debug options are
// loaded; without that file, to standard error, which is also where an
// attached debugger sees the process's output.
//
// Thread-safety: any thread may write; writes take no lock of their own, so
// lines written at once may interleave, each single write staying whole.
// The file is opened at most once.
#pragma once

#include <cstdio>
#include <string>

// The first value of "TraceLog", "" when absent; read once.
const std::string& STraceFileName();
// Forces that first read.
void SInitTraceFileName();

// Opens \p name as the trace file with the header line; null on failure.
std::FILE* SOpenTraceFile(const std::string& name);
// Makes the one open attempt when it is due (the options are loaded and no
// attempt was made yet); the trace file, or null.
std::FILE* STryOpenTraceFile();
std::FILE* STraceStream();

void STraceWrite(const char* text, bool flush);
// The text and a line feed, flushed.
void STraceWriteLine(const char* text);
// "prefix: text" and a line feed, flushed.
void STraceWriteNamedLine(const char* prefix, const char* text);
// The formatted text, however long, and a line feed, flushed.
[[gnu::format(printf, 1, 2)]] void STracePrintf(const char* format, ...);
