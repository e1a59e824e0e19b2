// Helpers shared by the logging tests: a receiver that keeps lines, a capture
// scope like the one start-up code opens, and a private temporary folder.
#pragma once

#include "quorvan/logging/ChannelNames.h"
#include "quorvan/logging/ILogLines.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogBackend.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace logtest {

class LineCollector : public quorvan::logging::ILogLines {
public:
  void AddLine(std::string_view line) override {
    const std::lock_guard<std::mutex> lock(mMutex);
    mLines.emplace_back(line);
  }
  std::vector<std::string> lines() {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
  }

private:
  std::mutex mMutex;
  std::vector<std::string> mLines;
};

// Configures the standard channels to hand "%v" lines to a collector, at
// debug, writing nowhere else.
inline std::shared_ptr<LineCollector>
configureCollector(std::vector<quorvan::logging::ConfigItem> extra = {}) {
  using namespace quorvan::logging;
  auto collector = std::make_shared<LineCollector>();
  std::vector<ConfigItem> items{
      {kReceiver, std::shared_ptr<ILogLines>(collector)},
      {kPattern, std::string("%v")},
      {kLevel, static_cast<int>(Level::debug)}};
  items.insert(items.end(), extra.begin(), extra.end());
  configure(items);
  return collector;
}

// Begins capturing lines into \p receiver the way start-up code does.
inline quorvan::logging::LineCaptureScope
beginCapture(std::shared_ptr<quorvan::logging::ILogLines> receiver) {
  using namespace quorvan::logging;
  LineCaptureScope scope(new LineCapture{lineFactory().load()});
  Configuration c;
  c.receiver = std::move(receiver);
  c.pattern = "%v";
  c.level = static_cast<int>(Level::debug);
  c.useCurrentLogFile = false;
  applyConfiguration(channelNames().capturedChannel, c);
  lineFactory().exchange(&openCapturedLine);
  return scope;
}

class TempDir {
public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "logtest-XXXXXX").string();
    mPath = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  std::string file(const std::string &name) const {
    return (mPath / name).string();
  }

private:
  std::filesystem::path mPath;
};

// Replaces every local time stamp "YYYY-MM-DDTHH:MM:SS.ffffff" at the start
// of a line by "<stamp>"; a malformed stamp is left as it is.
inline std::string withoutStamps(const std::string &text) {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddddd";
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + at, end - at);
    bool stamped = line.size() >= kShape.size();
    for (std::size_t i = 0; stamped && i < kShape.size(); ++i)
      stamped = kShape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9')
                                 : line[i] == kShape[i];
    if (stamped) {
      out += "<stamp>";
      line.remove_prefix(kShape.size());
    }
    out += line;
    at = end;
  }
  return out;
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace logtest
