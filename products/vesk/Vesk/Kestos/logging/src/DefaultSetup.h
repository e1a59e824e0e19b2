//===- DefaultSetup.h - Once-flag of the default logger set-up --*- C++ -*-===//
//
// The default loggers are made at most once, and never after configuration:
// the first line factory use and applyConfiguration run the set-up through
// this flag, configure only marks it as done.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_DEFAULTSETUP_H
#define QUORVAN_LOGGING_DEFAULTSETUP_H

#include <mutex>

namespace quorvan::logging {

std::once_flag& defaultSetupFlag();

} // namespace quorvan::logging

#endif // QUORVAN_LOGGING_DEFAULTSETUP_H
