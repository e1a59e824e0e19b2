// Helpers shared by the tests: a receiver that keeps log lines, capture
// scopes like the one start-up code opens, a capture of std::clog, an
// environment variable set for one scope, a private temporary folder and a
// finder of raw control characters in a line.
#pragma once

#include "quorvan/logging/ChannelNames.h"
#include "quorvan/logging/ILogLines.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogBackend.h"
#include "quorvan/logging/LogLine.h"
#include "quorvan/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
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
  // The lines so far, leaving none.
  std::vector<std::string> take() {
    const std::lock_guard<std::mutex> lock(mMutex);
    return std::exchange(mLines, {});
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
  std::vector<ConfigItem> items{{kReceiver, std::shared_ptr<ILogLines>(collector)},
                                {kPattern, std::string("%v")},
                                {kLevel, static_cast<int>(Level::debug)}};
  items.insert(items.end(), extra.begin(), extra.end());
  configure(items);
  return collector;
}

// The lines without their line ends.
inline std::vector<std::string> withoutLineEnds(std::vector<std::string> lines) {
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
  return lines;
}

// Begins capturing lines into \p receiver the way start-up code does.
inline quorvan::logging::LineCaptureScope
beginCapture(std::shared_ptr<quorvan::logging::ILogLines> receiver,
             const std::string& pattern = "%v") {
  using namespace quorvan::logging;
  LineCaptureScope scope(new LineCapture{lineFactory().load()});
  Configuration c;
  c.receiver = std::move(receiver);
  c.pattern = pattern;
  c.level = static_cast<int>(Level::debug);
  c.useCurrentLogFile = false;
  applyConfiguration(channelNames().capturedChannel, c);
  lineFactory().exchange(&openCapturedLine);
  return scope;
}

// Every line of every channel but "trace" as "<level>: <text>", while alive.
class CapturedLines {
public:
  CapturedLines()
      : mCollector(std::make_shared<LineCollector>()), mScope(beginCapture(mCollector, "%l: %v")) {}

  std::vector<std::string> Lines() const { return withoutLineEnds(mCollector->lines()); }

private:
  std::shared_ptr<LineCollector> mCollector;
  quorvan::logging::LineCaptureScope mScope;
};

// What is written to std::clog while alive.
class ClogCapture {
public:
  ClogCapture() : mOld(std::clog.rdbuf(mText.rdbuf())) {}
  ~ClogCapture() { std::clog.rdbuf(mOld); }
  ClogCapture(const ClogCapture&) = delete;
  ClogCapture& operator=(const ClogCapture&) = delete;
  std::string text() const { return mText.str(); }

private:
  std::ostringstream mText;
  std::streambuf* mOld;
};

// Sets (or, for null, unsets) a variable and puts the old state back.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const char* value) : mName(name) {
    if (const char* old = std::getenv(name))
      mOld = old;
    Set(value);
  }
  ScopedVariable(const char* name, const std::string& value)
      : ScopedVariable(name, value.c_str()) {}
  ~ScopedVariable() { Set(mOld ? mOld->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

  void Set(const char* value) {
    if (value)
      ::setenv(mName.c_str(), value, 1);
    else
      ::unsetenv(mName.c_str());
  }

private:
  std::string mName;
  std::optional<std::string> mOld;
};

// A private temporary folder, removed with everything in it.
class TempDir {
public:
  // As std::filesystem joins: an absolute name stands for itself.
  std::string file(const std::string& name) const {
    return (std::filesystem::path(mFolder.Root()) / name).string();
  }

private:
  quorvan::testing::TempFolder mFolder{"logtest"};
};

// Replaces every local time stamp "YYYY-MM-DDTHH:MM:SS.ffffff" at the start
// of a line by "<stamp>"; a malformed stamp is left as it is.
inline std::string withoutStamps(const std::string& text) {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddddd";
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + at, end - at);
    bool stamped = line.size() >= kShape.size();
    for (std::size_t i = 0; stamped && i < kShape.size(); ++i)
      stamped = kShape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == kShape[i];
    if (stamped) {
      out += "<stamp>";
      line.remove_prefix(kShape.size());
    }
    out += line;
    at = end;
  }
  return out;
}

// Where \p text holds a byte that a log line or a message must not hold
// raw: a C0 control, DEL, or the first byte of U+202E (the right-to-left
// override); npos when it holds none.
inline std::size_t findRawControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f || text.substr(i, 3) == "\xE2\x80\xAE")
      return i;
  }
  return std::string_view::npos;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One value appended to a fresh default line, and the text it must give.
struct AppendCase {
  const char* what;
  std::function<void(quorvan::logging::LogLine&)> append;
  std::string expected;
};

// Writes each case on its own line and checks the line written.
inline void expectAppendedLines(const std::vector<AppendCase>& cases) {
  using namespace quorvan::logging;
  auto collector = configureCollector();
  for (const AppendCase& c : cases) {
    {
      LogLine line = openDefaultLine(Level::info);
      ASSERT_TRUE(line.isEnabled());
      c.append(line);
    }
    ASSERT_FALSE(collector->lines().empty()) << c.what;
    EXPECT_EQ(collector->lines().back(), c.expected + "\n") << c.what;
  }
}

} // namespace logtest
