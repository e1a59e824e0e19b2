#include "Kestos/trace/TraceFallbackOutput.h"

#include <cstdio>

// The debugger reads standard error here, so one write serves both.
void STraceFallbackOutput(const char* text, bool flush) {
  if (text)
    std::fputs(text, stderr);
  if (flush)
    std::fflush(stderr);
}
