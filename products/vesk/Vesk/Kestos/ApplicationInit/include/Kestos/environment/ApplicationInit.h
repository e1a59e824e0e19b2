// Application initialisation: the process-wide services the framework
// expects once the environment and the log exist (crash handling, the
// profile log, the handlers of uncaught exceptions and failed allocations,
// the start-up log, the emergency memory reserve with the fatal-error hook
// that gives it back, the file comparator, the folder-metadata reader, the
// URL handlers, the executors and the resource manager), then the report of
// bad debug options. A target of its own: the folder reader comes with the
// library index, which stands on Kestos.
//
// Thread-safety: SInitApplication runs once, on the main thread, before the
// framework starts threads of its own. SFatalErrorHandler and
// SFreeMemoryReserve run on the thread that raises a fatal error.
#pragma once

#include "Kestos/text/TString.h"
#include "Kestos/threads/ProcessorGroups.h"

#include <cstddef>
#include <string>
#include <vector>

void SInitApplication();

// "Init: " lines on "default" at info: version, revisions, OS, process and
// machine figures.
void SLogStartupInfo();
// One "Init: GraphicsDevice: '<name>'" line per display adapter.
void SLogGraphicsDevices();

// Each group's mask in binary, its width the group's processor count (0 for
// a group not in the list), joined with ",".
std::string
SFormatProcessorMasks(const TProcessorMasks& masks,
                      const std::vector<TProcessorGroup>& groups = SGetProcessorGroups());

// About 10 MB of the C runtime's heap, each of four rows' budget in blocks
// of at least 65500 bytes, given back first thing on the fatal path.
void SAllocateMemoryReserve();
void SFreeMemoryReserve();
std::size_t SMemoryReserveBlockCount();

[[noreturn]] void STerminateHandler();
[[noreturn]] void SNewHandler();
[[noreturn]] void SFatalErrorHandler(const TString& text);
