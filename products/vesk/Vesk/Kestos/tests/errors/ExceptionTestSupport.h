// Helpers of the exception, report and assertion tests: lines of the
// standard channels and of "dev" as "<channel>: <level>: <text>", either
// collected in memory or written to standard error (for death tests).
#pragma once

#include "quorvan/logging/LogBackend.h"
#include "quorvan/testing/LogTestSupport.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace exctest {

inline constexpr const char* kChannelPattern = "%n: %l: %v";
inline constexpr const char* kDevChannel = "dev";

inline void ConfigureChannels(const std::vector<quorvan::logging::ConfigItem>& items) {
  using namespace quorvan::logging;
  configure(items);
  applyConfiguration(kDevChannel, compileConfiguration(items));
}

// Collects every line from construction on.
class ChannelLines {
public:
  ChannelLines() : mCollector(std::make_shared<logtest::LineCollector>()) {
    using namespace quorvan::logging;
    ConfigureChannels({{kReceiver, std::shared_ptr<ILogLines>(mCollector)},
                       {kPattern, std::string(kChannelPattern)},
                       {kLevel, static_cast<int>(Level::debug)},
                       {kUseCurrentLogFile, false}});
  }

  // The lines so far, without line ends; forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> lines = mCollector->lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(mTaken));
    mTaken += lines.size();
    return logtest::withoutLineEnds(std::move(lines));
  }

private:
  std::shared_ptr<logtest::LineCollector> mCollector;
  std::size_t mTaken = 0;
};

// Inside a death test: lines go to standard error only.
inline void ChannelsToStandardError() {
  using namespace quorvan::logging;
  ConfigureChannels({{kStandardError, true},
                     {kPattern, std::string(kChannelPattern)},
                     {kLevel, static_cast<int>(Level::debug)},
                     {kUseCurrentLogFile, false}});
}

} // namespace exctest
