// Helpers of the tests that touch the disk, the environment or the log: a
// private temporary tree, a scoped environment variable and a log
// collector.
#pragma once

#include "quorvan/logging/ILogLines.h"
#include "quorvan/logging/Level.h"
#include "quorvan/logging/LogBackend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace realfs {

class TempTree {
public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fsreal-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
      mRoot = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    // Read-only folders left by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(mRoot, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        ::chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(mRoot, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return mRoot; }
  std::string at(const std::string& relative) const { return mRoot + "/" + relative; }
  std::string write(const std::string& relative, const std::string& bytes) {
    const std::string file = at(relative);
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::string folder(const std::string& relative) {
    const std::string dir = at(relative);
    std::filesystem::create_directories(dir);
    return dir;
  }

private:
  std::string mRoot;
};

inline std::string read_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline unsigned mode_bits(const std::string& item) {
  struct stat info {};
  return ::lstat(item.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFFu;
}

// Sets or unsets a variable for one scope and puts the old value back.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const char* value) : mName(name) {
    if (const char* old = std::getenv(name))
      mOld = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ScopedVariable(const char* name, const std::string& value)
      : ScopedVariable(name, value.c_str()) {}
  ~ScopedVariable() {
    if (mOld)
      ::setenv(mName, mOld->c_str(), 1);
    else
      ::unsetenv(mName);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  const char* mName;
  std::optional<std::string> mOld;
};

class LineCollector : public quorvan::logging::ILogLines {
public:
  void AddLine(std::string_view line) override {
    const std::lock_guard<std::mutex> lock(mMutex);
    mLines.emplace_back(line);
  }
  std::vector<std::string> take() {
    const std::lock_guard<std::mutex> lock(mMutex);
    return std::exchange(mLines, {});
  }

private:
  std::mutex mMutex;
  std::vector<std::string> mLines;
};

// Sends the standard channels' lines, as "<level>: <text>", to a collector.
inline std::shared_ptr<LineCollector> collect_log_lines() {
  using namespace quorvan::logging;
  auto collector = std::make_shared<LineCollector>();
  configure({{kReceiver, std::shared_ptr<ILogLines>(collector)},
             {kPattern, std::string("%l: %v")},
             {kLevel, static_cast<int>(Level::debug)}});
  return collector;
}

} // namespace realfs
