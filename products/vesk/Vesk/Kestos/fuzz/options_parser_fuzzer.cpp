// The debug-option reader on arbitrary file contents: loading never throws,
// and the store keeps its invariants (names as tokens give them, values that
// join back to the raw value, look-ups that find the last entry of a name).
// The first byte chooses where the text is split into the options file and
// the additional file.

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/text/CLocale.h"
#include "quorvan/logging/ChannelNames.h"
#include "quorvan/logging/ILogLines.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogBackend.h"

#include "diagnostics/OptionsState.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

class DroppedLines : public quorvan::logging::ILogLines {
public:
  void AddLine(std::string_view) override {}
};

// Lines are formatted and then dropped, so that the report runs whole.
void CaptureLogLines() {
  using namespace quorvan::logging;
  Configuration c;
  c.receiver = std::make_shared<DroppedLines>();
  c.pattern = "%v";
  c.level = static_cast<int>(Level::debug);
  c.useCurrentLogFile = false;
  applyConfiguration(channelNames().capturedChannel, c);
  lineFactory().exchange(&openCapturedLine);
}

// An unlinked file, in memory where possible (rewriting a file on disk for
// every input is slow), reached through its descriptor's name.
class TempFile {
public:
  explicit TempFile(const char* stem) {
    const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
    std::string name = std::string(folder) + stem + "-XXXXXX";
    mFd = ::mkstemp(name.data());
    if (mFd < 0)
      std::abort();
    ::unlink(name.c_str());
    mPath = "/proc/self/fd/" + std::to_string(mFd);
  }
  const std::string& Path() const { return mPath; }
  void Write(const std::uint8_t* data, std::size_t size) const {
    if (::ftruncate(mFd, 0) != 0 ||
        (size && ::pwrite(mFd, data, size, 0) != static_cast<ssize_t>(size)))
      std::abort();
  }

private:
  int mFd;
  std::string mPath;
};

void Check(bool condition) {
  if (!condition)
    std::abort();
}

std::string Joined(const std::vector<std::string>& values) {
  std::string joined;
  for (std::size_t i = 0; i < values.size(); ++i)
    joined += (i ? "," : "") + values[i];
  return joined;
}

void CheckStore() {
  const LOptionsHelper::TOptionSet options = LOptionsHelper::CopyOptions();
  for (std::size_t i = 0; i < options.size(); ++i) {
    const LOptionsHelper::TOption& option = options[i];
    Check(!option.mName.empty() && option.mName.find('=') == std::string::npos);
    Check(option.mName.find('\0') == std::string::npos);
    const std::string joined = Joined(option.mValues);
    Check(option.mRawValue == joined || option.mRawValue == joined + ",");
    Check(option.mValues.empty() == option.mRawValue.empty());

    std::size_t last = i;
    for (std::size_t j = i + 1; j < options.size(); ++j)
      if (SCompareNoCaseC(options[j].mName.c_str(), option.mName.c_str()) == 0)
        last = j;
    const LOptionsHelper::TOption* found = LOptionsHelper::FindLoadedOption(option.mName.c_str());
    Check(found == &LOptionsHelper::OptionSets().front()[last]);
    LOptionsHelper::BoolValue(found, true);
    LOptionsHelper::IsKnownOption(option.mName.c_str());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TempFile sMain("options-fuzz-main");
  static const TempFile sAdditional("options-fuzz-extra");
  static const bool sCaptured = (CaptureLogLines(), true);
  (void)sCaptured;

  std::size_t split = size;
  if (size > 0) {
    split = 1 + (static_cast<std::size_t>(data[0]) * (size - 1)) / 256;
    ::setenv("VESKDEBUGOPTIONS", sMain.Path().c_str(), 1);
    if (data[0] & 1)
      ::setenv("ADDITIONALVESKDEBUGOPTIONS", sAdditional.Path().c_str(), 1);
    else
      ::unsetenv("ADDITIONALVESKDEBUGOPTIONS");
    sMain.Write(data + 1, split - 1);
    sAdditional.Write(data + split, size - split);
  } else {
    ::setenv("VESKDEBUGOPTIONS", "", 1);
  }

  NOptionsState::SResetForTesting();
  try {
    LOptionsHelper::LoadOptions();
    CheckStore();
    LOptionsHelper::ReportBadOptions();
    LOptionsHelper::SetOption({"SetAssertMode", "LogAndAbort"});
    Check(std::strcmp(LOptionsHelper::OptionValue("setassertmode"), "LogAndAbort") == 0);
    CheckStore();
  } catch (...) {
    std::abort();
  }
  return 0;
}
