/*
 * Tests the logging backend as a chain: compileConfiguration folds key/value items into a
 * Configuration, configure and applyConfiguration turn that into spdlog loggers and sinks, and
 * lines opened through the line factory reach those sinks. The tests share the process-wide spdlog
 * registry, so most of them configure it themselves before checking anything. The fresh-process
 * tests run inside a death-test child, which lets them observe the very first call into the
 * backend.
 */
#include "quorvan/logging/LogBackend.h"

#include "DebuggerOutputSink.h"
#include "quorvan/logging/CaptureLinesSink.h"
#include "quorvan/logging/ChannelNames.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <unistd.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

using namespace quorvan::logging;
using logtest::ClogCapture;
using logtest::LineCollector;
using logtest::readFile;
using logtest::TempDir;

namespace {

// Compares sink pointers, so it asks whether this exact sink object is attached, not merely one of
// the same kind.
bool hasSink(const std::shared_ptr<spdlog::logger>& logger, const spdlog::sink_ptr& sink) {
  const auto& sinks = logger->sinks();
  return std::find(sinks.begin(), sinks.end(), sink) != sinks.end();
}

// Counts the attached sinks whose dynamic type is Sink or derives from it. Each comparison adds 0
// or 1.
template <class Sink> int countSinks(const std::shared_ptr<spdlog::logger>& logger) {
  int n = 0;
  for (const auto& sink : logger->sinks())
    n += dynamic_cast<Sink*>(sink.get()) != nullptr;
  return n;
}

// An empty list yields the defaults. In the second list a repeated key keeps its last value (level
// 1 then 3 gives 3), and unknown keys such as 11 or -1 are skipped rather than rejected.
TEST(LogBackendTest, CompileStartsFromDefaultsAndLaterItemsWin) {
  const Configuration d = compileConfiguration({});
  EXPECT_EQ(d.logFile, "");
  EXPECT_FALSE(d.defaultSinks);
  EXPECT_FALSE(d.standardError);
  EXPECT_FALSE(d.systemLog);
  EXPECT_EQ(d.level, 2);
  EXPECT_FALSE(d.emptyOnOpen);
  EXPECT_EQ(d.largestKeptSize, 10485760u);
  EXPECT_EQ(d.pattern, "%Y-%m-%dT%T.%f: %l: %v");
  EXPECT_TRUE(d.useCurrentLogFile);
  EXPECT_EQ(d.stream, nullptr);
  EXPECT_EQ(d.receiver, nullptr);

  std::ostringstream stream;
  auto receiver = std::make_shared<LineCollector>();
  const Configuration c = compileConfiguration({
      {kLevel, 1},
      {kLevel, 3},
      {kLogFile, "a.log"},
      {kDefaultSinks, true},
      {kStandardError, true},
      {kSystemLog, true},
      {kEmptyOnOpen, true},
      {kLargestKeptSize, std::uint64_t{0}},
      {kPattern, "%v"},
      {kUseCurrentLogFile, false},
      {kStream, &stream},
      {kReceiver, std::shared_ptr<ILogLines>(receiver)},
      {11, 5},
      {-1, "ignored"},
  });
  EXPECT_EQ(c.level, 3);
  EXPECT_EQ(c.logFile, "a.log");
  EXPECT_TRUE(c.defaultSinks && c.standardError && c.systemLog && c.emptyOnOpen);
  EXPECT_EQ(c.largestKeptSize, 0u);
  EXPECT_EQ(c.pattern, "%v");
  EXPECT_FALSE(c.useCurrentLogFile);
  EXPECT_EQ(c.stream, &stream);
  EXPECT_EQ(c.receiver, receiver);
}

// Each item holds a value of the wrong alternative for its key, such as a plain int where a uint64
// is expected. Both compiling and configuring must throw.
TEST(LogBackendTest, WronglyTypedItemThrowsAndConfiguresNothing) {
  auto collector = logtest::configureCollector();
  const ConfigItem wrong[] = {
      {kLevel, "debug"}, {kLargestKeptSize, 100}, {kDefaultSinks, 1}, {kLogFile, true}};
  for (const ConfigItem& item : wrong) {
    EXPECT_THROW(compileConfiguration({item}), quorvan::estd::bad_variant_access) << item.key;
    // The leading kLevel 0 would drop the default logger if it were applied. The line still being
    // collected afterwards shows that the throw came before any change.
    EXPECT_THROW(configure({{kLevel, 0}, item}), quorvan::estd::bad_variant_access);
  }
  openDefaultLine(Level::info) << "still configured";
  EXPECT_EQ(collector->lines(), std::vector<std::string>{"still configured\n"});
}

// With no items, the default and unconditional loggers exist at info level but have no sinks,
// while trace gets the default sinks. A channel that was never configured gives a disabled line.
TEST(LogBackendTest, ConfigureWithoutItems) {
  configure({});
  const auto def = spdlog::get("default");
  const auto uncond = spdlog::get("uncond-default");
  const auto trace = spdlog::get("trace");
  ASSERT_TRUE(def && uncond && trace);
  EXPECT_EQ(def->level(), spdlog::level::info);
  EXPECT_EQ(uncond->level(), spdlog::level::info);
  EXPECT_EQ(trace->level(), spdlog::level::trace);
  EXPECT_TRUE(def->sinks().empty());
  EXPECT_TRUE(uncond->sinks().empty());
  EXPECT_EQ(trace->sinks(), defaultSinks());
  EXPECT_EQ(channelNames().currentLogFile, "");
  EXPECT_FALSE(openLineAt(Level::error, "never-configured").isEnabled());
  EXPECT_TRUE(openDefaultLine(Level::info).isEnabled());
  EXPECT_FALSE(openDefaultLine(Level::debug).isEnabled());
}

// Level 0 is off, so both default loggers are removed from the registry while trace stays.
TEST(LogBackendTest, LevelOffLeavesOnlyTrace) {
  configure({{kLevel, 0}});
  EXPECT_EQ(spdlog::get("default"), nullptr);
  EXPECT_EQ(spdlog::get("uncond-default"), nullptr);
  EXPECT_NE(spdlog::get("trace"), nullptr);
  EXPECT_FALSE(openUnconditionalInfoLine().isEnabled());
}

// Debug is below the default level and is dropped. withoutStamps masks the timestamps, since they
// change on every run.
TEST(LogBackendTest, LinesHaveTheStandardFormat) {
  TempDir dir;
  const std::string file = dir.file("Halvex.txt");
  configure({{kLogFile, file}});
  openDefaultLine(Level::warn) << "careful";
  openLineAt(Level::error, "uncond-default") << "bad";
  openDefaultLine(Level::debug) << "dropped";
  EXPECT_EQ(logtest::withoutStamps(readFile(file)),
            "<stamp>: warning: careful\n<stamp>: error: bad\n");
}

// The sizes straddle the 10485760-byte default: one byte above it is emptied, while exactly that
// size is kept. emptyOnOpen empties the file regardless of size, a kept size of 99 empties a
// 100-byte file, and a kept size of 0 keeps even 20000000 bytes.
TEST(LogBackendTest, ExistingFileIsEmptiedOnlyAboveTheKeptSize) {
  struct Case {
    std::uintmax_t size;
    std::vector<ConfigItem> items;
    std::uintmax_t sizeAfter;
  };
  const Case cases[] = {
      {10485761, {}, 0},
      {10485760, {}, 10485760},
      {100, {{kEmptyOnOpen, true}}, 0},
      {100, {{kLargestKeptSize, std::uint64_t{99}}}, 0},
      {20000000, {{kLargestKeptSize, std::uint64_t{0}}}, 20000000},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string file = dir.file("big.log");
    { std::ofstream(file) << ""; }
    std::filesystem::resize_file(file, c.size);
    std::vector<ConfigItem> items = c.items;
    items.push_back({kLogFile, file});
    // kLogFile goes after the case's own items, so the size settings are already in place when the
    // file is opened.
    configure(items);
    EXPECT_EQ(std::filesystem::file_size(file), c.sizeAfter) << c.size;
  }
}

// findFileSink returning the same pointer after the second applyConfiguration shows that the path
// is looked up again, not reopened.
TEST(LogBackendTest, ChannelsSharingAFileOpenItOnce) {
  TempDir dir;
  const std::string file = dir.file("shared.log");
  configure({{kLevel, 0}});
  Configuration c;
  c.logFile = file;
  c.pattern = "%n %v";
  applyConfiguration("one", c);
  const auto sink = findFileSink(file);
  ASSERT_NE(sink, nullptr);
  c.emptyOnOpen = true; // the first opening's settings stay
  applyConfiguration("two", c);
  EXPECT_EQ(findFileSink(file), sink);
  EXPECT_TRUE(hasSink(spdlog::get("one"), sink));
  EXPECT_TRUE(hasSink(spdlog::get("two"), sink));

  openLineAt(Level::info, "one") << "a";
  openLineAt(Level::info, "two") << "b";
  // Both loggers write through the one shared sink, so their lines land in one file in call order,
  // each with its own channel name.
  EXPECT_EQ(readFile(file), "one a\ntwo b\n");
}

// A channel without its own file falls back to the current log file set by configure. With
// useCurrentLogFile false it gets no sink at all, so its line is lost.
TEST(LogBackendTest, CurrentLogFileServesChannelsWithoutAFile) {
  TempDir dir;
  const std::string current = dir.file("current.log");
  configure({{kLogFile, current}, {kPattern, "%n %v"}});
  Configuration own;
  own.pattern = "%n %v";
  applyConfiguration("cat", own);
  own.useCurrentLogFile = false;
  applyConfiguration("quiet", own);
  EXPECT_EQ(spdlog::get("quiet")->sinks().size(), 0u);

  openDefaultLine(Level::info) << "1";
  openLineAt(Level::info, "cat") << "2";
  openLineAt(Level::info, "quiet") << "3";
  EXPECT_EQ(readFile(current), "default 1\ncat 2\n");
}

// The receiver gets the formatted message plus "\n". The 300-character message checks that text
// longer than the sink's inline buffer arrives whole.
TEST(LogBackendTest, ReceiverGetsEachMessageWithItsLineEnd) {
  auto collector = std::make_shared<LineCollector>();
  Configuration c;
  c.receiver = collector;
  c.pattern = "%v";
  c.useCurrentLogFile = false;
  applyConfiguration("captured-here", c);
  LogLine line;
  openLineOn(line, 2, "captured-here");
  line << std::string(300, 'x'); // longer than the sink's buffer holds inline
  // Assigning an empty LogLine ends the previous one, and that is what sends its text to the
  // collector.
  line = LogLine();
  EXPECT_EQ(collector->lines(), std::vector<std::string>{std::string(300, 'x') + "\n"});
}

// One line reaches both the stream sink and standard error with the same pattern. Numeric level 3
// shows as "warning".
TEST(LogBackendTest, StreamAndStandardErrorSinks) {
  std::ostringstream stream;
  Configuration c;
  c.stream = &stream;
  c.standardError = true;
  c.pattern = "%l %v";
  c.useCurrentLogFile = false;
  applyConfiguration("both", c);
  testing::internal::CaptureStderr();
  LogLine line;
  openLineOn(line, 3, "both");
  line << "x";
  line = LogLine();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning x\n");
  EXPECT_EQ(stream.str(), "warning x\n");
}

// A path below /dev/null can never be created as a file. The failure is written to std::clog, no
// file sink is registered, and the logger is still made with only its receiver sink.
TEST(LogBackendTest, FileThatCannotBeOpenedIsReportedAndLeftOut) {
  const std::string file = "/dev/null/x.log";
  ClogCapture clog;
  Configuration c;
  c.logFile = file;
  c.receiver = std::make_shared<LineCollector>();
  EXPECT_NO_THROW(applyConfiguration("nofile", c));
  EXPECT_EQ(clog.text(), "ERROR: unknown file sink (/dev/null/x.log)\n");
  EXPECT_EQ(findFileSink(file), nullptr);
  const auto logger = spdlog::get("nofile");
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(countSinks<CaptureLinesSink>(logger), 1);
  EXPECT_EQ(logger->sinks().size(), 1u);
}

// The bad file name contains a byte sequence that is not UTF-8. The range_error must come before
// anything changes: the file keeps its text, the current log file stays the good one, and no sink
// is registered.
TEST(LogBackendTest, FileNameThatIsNotUtf8IsRefusedBeforeAnythingChanges) {
  TempDir dir;
  const std::string good = dir.file("good.log");
  configure({{kLogFile, good}});
  const std::string bad = dir.file("bad\xC3.log");
  { std::ofstream(bad) << "kept"; }
  EXPECT_THROW(configure({{kLogFile, bad}, {kEmptyOnOpen, true}}), std::range_error);
  EXPECT_THROW(obtainFileSink(bad, true, 0), std::range_error);
  EXPECT_EQ(readFile(bad), "kept");
  EXPECT_EQ(channelNames().currentLogFile, good);
  EXPECT_EQ(findFileSink(bad), nullptr);
}

// Four threads times 500 lines give 2000 distinct texts. A set of exactly 2000 lines shows that no
// line was split or merged with another.
TEST(LogBackendTest, LinesOfManyThreadsStayWhole) {
  TempDir dir;
  const std::string file = dir.file("threads.log");
  configure({{kLogFile, file}, {kPattern, "%v"}});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i)
        openDefaultLine(Level::info) << "thread " << t << " line " << i;
    });
  for (auto& thread : threads)
    thread.join();
  std::istringstream text(readFile(file));
  std::set<std::string> lines;
  for (std::string line; std::getline(text, line);)
    lines.insert(line);
  EXPECT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.count("thread 3 line 499"), 1u);
}

// Only a TracerPid line with a nonzero value counts. An empty text, a zero value, or a key that
// merely ends in TracerPid all give false.
TEST(LogBackendTest, DebuggerIsSeenThroughTracerPid) {
  EXPECT_FALSE(tracerPidIsSet(""));
  EXPECT_FALSE(tracerPidIsSet("Name:\tx\nTracerPid:\t0\nUid:\t1\n"));
  EXPECT_TRUE(tracerPidIsSet("Name:\tx\nTracerPid:\t4711\nUid:\t1\n"));
  EXPECT_FALSE(tracerPidIsSet("NotTracerPid:\t5\n"));
}

class LogBackendFreshProcessTest : public testing::Test {
protected:
  // The threadsafe death-test style re-executes the test binary for the child, so the child starts
  // with no logging configured.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Calling configure first skips the default setup, so the dev line before applyConfiguration goes
// nowhere. Only the line after it reaches stdout, which dup2 points at the stderr that EXPECT_EXIT
// matches.
TEST_F(LogBackendFreshProcessTest, ConfigureFirstMeansNoDefaultSetUp) {
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        configure({{kPattern, "%n %v"}});
        openLineAt(Level::info, "dev") << "dropped";
        applyConfiguration("dev",
                           compileConfiguration({{kDefaultSinks, true}, {kPattern, "%n %v"}}));
        openLineAt(Level::info, "dev") << "by name";
        const bool ok = spdlog::get("default")->level() == spdlog::level::info &&
                        spdlog::get("default")->sinks().empty();
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^dev by name\n$");
}

// Calling applyConfiguration before configure runs the default setup: default is at trace level
// with the default sinks, trace exists, and the factory stays openLine. The empty stderr match
// shows that nothing was logged.
TEST_F(LogBackendFreshProcessTest, ApplyConfigurationFirstRunsTheDefaultSetUp) {
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        applyConfiguration("dev", compileConfiguration({{kLevel, 4}}));
        const bool ok = spdlog::get("default")->level() == spdlog::level::trace &&
                        spdlog::get("trace") != nullptr &&
                        spdlog::get("default")->sinks() == defaultSinks() &&
                        lineFactory().load() == &openLine;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

} // namespace
