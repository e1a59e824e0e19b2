// Helpers of the tests that touch the disk, the environment or the log: a
// private temporary tree, a scoped environment variable and a log
// collector.
#pragma once

#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace realfs {

class TempTree {
public:
  const std::string& root() const { return mFolder.Root(); }
  std::string at(const std::string& relative) const { return mFolder.At(relative); }
  std::string write(const std::string& relative, const std::string& bytes) {
    const std::string file = at(relative);
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::string folder(const std::string& relative) { return mFolder.MakeFolder(relative); }

private:
  quorvan::testing::TempFolder mFolder{"fsreal"};
};

inline std::string read_bytes(const std::string& file) {
  return logtest::readFile(file);
}

inline unsigned mode_bits(const std::string& item) {
  struct stat info {};
  return ::lstat(item.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFFu;
}

using logtest::LineCollector;
using logtest::ScopedVariable;

// Sends the standard channels' lines, as "<level>: <text>", to a collector.
inline std::shared_ptr<LineCollector> collect_log_lines() {
  return logtest::configureCollector({{quorvan::logging::kPattern, std::string("%l: %v")}});
}

} // namespace realfs
