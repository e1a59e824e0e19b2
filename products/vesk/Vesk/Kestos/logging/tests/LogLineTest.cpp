/*
 * Tests LogLine, the object a statement fills with << and that writes its text when it ends. The
 * tests cover each kind of appended value, disabled and moved lines, how spdlog failures are
 * reported, routing by channel name through the configured factory, and the capture scope. Most
 * tests route the default channel to a LineCollector so the finished lines can be compared. The
 * fresh-process test checks routing before any configuration has happened.
 */
#include "quorvan/logging/LogLine.h"
#include "quorvan/logging/LineFactory.h"

#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <functional>
#include <sstream>

using namespace quorvan::logging;
using logtest::ClogCapture;
using logtest::LineCollector;

namespace {

struct Streamed {
  int value;
  friend std::ostream& operator<<(std::ostream& os, const Streamed& s) {
    return os << "<" << s.value << ">";
  }
};

// Counts calls of its operator<<, which shows whether a line formatted the value at all.
struct CountsFormatting {
  int* calls;
  friend std::ostream& operator<<(std::ostream& os, const CountsFormatting& c) {
    ++*c.calls;
    return os;
  }
};

// Resetting the variant leaves a RadixNumber holding no alternative. Formatting it throws, so it
// can only pass through a line that never formats.
RadixNumber valueless() {
  RadixNumber n{0, 10};
  n.value.reset();
  return n;
}

struct AppendCase {
  const char* what;
  std::function<void(LogLine&)> append;
  std::string expected;
};

TEST(LogLineTest, AppendsEachKindOfValue) {
  // 300 copies of U+20AC are 300 UTF-16 units and 900 UTF-8 bytes, which is more than one
  // conversion piece.
  std::u16string euroUnits(300, u'\u20AC');
  std::string euroBytes;
  for (int i = 0; i < 300; ++i)
    euroBytes += "\xE2\x82\xAC";

  // Each case appends to a fresh enabled line. The expected text leaves out the line end that the
  // collector receives.
  const AppendCase cases[] = {
      {"std::string", [](LogLine& l) { l << std::string("abc"); }, "abc"},
      {"string_view", [](LogLine& l) { l << std::string_view("abcdef", 2); }, "ab"},
      {"C string", [](LogLine& l) { l << "text"; }, "text"},
      {"null C string", [](LogLine& l) { l << static_cast<const char*>(nullptr); }, "(null)"},
      {"int", [](LogLine& l) { l << -5; }, "-5"},
      {"unsigned", [](LogLine& l) { l << 4294967295u; }, "4294967295"},
      {"unsigned long long", [](LogLine& l) { l << ULLONG_MAX; }, "18446744073709551615"},
      {"float shortest", [](LogLine& l) { l << 0.1f; }, "0.1"},
      {"radix 16",
       [](LogLine& l) {
         l << RadixNumber{255, 16};
       },
       "ff"},
      {"radix 8",
       [](LogLine& l) {
         l << RadixNumber{255, 8};
       },
       "377"},
      {"radix 10 negative",
       [](LogLine& l) {
         // Base 10 for an int uses %lld, so the sign survives.
         l << RadixNumber{-5, 10};
       },
       "-5"},
      {"negative int sign-extended",
       [](LogLine& l) {
         l << RadixNumber{-5, 16};
       },
       "fffffffffffffffb"},
      {"unsigned int zero-extended",
       [](LogLine& l) {
         l << RadixNumber{4294967295u, 16};
       },
       "ffffffff"},
      {"largest unsigned decimal",
       [](LogLine& l) {
         l << RadixNumber{ULLONG_MAX, 10};
       },
       "18446744073709551615"},
      {"unknown base",
       [](LogLine& l) {
         // Base 7 has no format, so nothing is appended.
         l << RadixNumber{5, 7};
       },
       ""},
      {"float precision limited to 32",
       [](LogLine& l) {
         l << FloatNumber{1.5, 40, FloatNumber::fixed};
       },
       "1.50000000000000000000000000000000"},
      {"float default precision",
       [](LogLine& l) {
         l << FloatNumber{1.5, -1, FloatNumber::scientific};
       },
       "1.500000e+00"},
      {"float general",
       [](LogLine& l) {
         // %.3g of 0.0001 has exponent -4, which is not below -4, so the number stays in fixed
         // form with trailing zeros removed.
         l << FloatNumber{0.0001, 3, FloatNumber::general};
       },
       "0.0001"},
      {"unknown float style",
       [](LogLine& l) {
         // Style 3 is outside the three known styles, so nothing is appended.
         l << FloatNumber{1.5, 1, 3};
       },
       ""},
      {"streamed double", [](LogLine& l) { l << 0.1 + 0.2; }, "0.3"},
      {"streamed bool", [](LogLine& l) { l << true; }, "1"},
      {"streamed char", [](LogLine& l) { l << 'x'; }, "x"},
      {"streamed class", [](LogLine& l) { l << Streamed{7}; }, "<7>"},
      {"UTF-16 text", [](LogLine& l) { l << std::u16string_view(u"caf\u00e9"); }, "caf\xC3\xA9"},
      {"unpaired surrogate", [](LogLine& l) { l << std::u16string(1, char16_t(0xD800)); },
       "\xEF\xBF\xBD"},
      {"UTF-16 longer than one piece", [&](LogLine& l) { l << std::u16string_view(euroUnits); },
       euroBytes},
      {"chained on a fresh line", [](LogLine& l) { l << "a" << 1 << 'b'; }, "a1b"},
  };

  auto collector = logtest::configureCollector();
  // The inner block ends each line before the check, so the collector's last line belongs to this
  // case.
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

TEST(LogLineTest, StatementFillsTheLineItOpened) {
  auto collector = logtest::configureCollector();
  openDefaultLine(Level::info) << "t"
                               << " " << 1 << RadixNumber{10u, 16};
  EXPECT_EQ(collector->lines(), std::vector<std::string>{"t 1a\n"});
}

// -1.0e308 with 32 fixed digits is over 300 characters, so no internal buffer may truncate it. The
// expectation comes from snprintf itself.
TEST(LogLineTest, WidestFloatIsNotCut) {
  auto collector = logtest::configureCollector();
  openDefaultLine(Level::info) << FloatNumber{-1.0e308, 32, FloatNumber::fixed};
  char expected[400];
  std::snprintf(expected, sizeof expected, "%.32f", -1.0e308);
  EXPECT_EQ(collector->lines().back(), std::string(expected) + "\n");
}

// A disabled line skips the operator<< of user types and never touches the valueless number, which
// would otherwise throw.
TEST(LogLineTest, DisabledLineFormatsNothing) {
  auto collector = logtest::configureCollector();
  LogLine line = openLineAt(Level::error, "never-configured");
  EXPECT_FALSE(line.isEnabled());
  int calls = 0;
  line << CountsFormatting{&calls} << valueless() << "text" << 5;
  EXPECT_EQ(calls, 0);

  LogLine below = openDefaultLine(Level::info);
  ASSERT_TRUE(below.isEnabled());
  below << CountsFormatting{&calls};
  EXPECT_EQ(calls, 1);
}

TEST(LogLineTest, ValuelessRadixNumberThrows) {
  char buffer[64];
  EXPECT_THROW(formatRadixNumber(valueless(), buffer, sizeof buffer),
               quorvan::estd::bad_variant_access);
}

// Moving leaves the source disabled and carries its text. Move-assigning over third ends third's
// own line first, so "two" is written before "one+".
TEST(LogLineTest, MovedLineIsWrittenOnce) {
  auto collector = logtest::configureCollector();
  {
    LogLine first = openDefaultLine(Level::info);
    first << "one";
    LogLine second(std::move(first));
    EXPECT_FALSE(first.isEnabled());
    EXPECT_TRUE(second.isEnabled());
    LogLine third = openDefaultLine(Level::info);
    third << "two";
    third = std::move(second); // "two" ends here
    third << "+";
  }
  EXPECT_EQ(collector->lines(), (std::vector<std::string>{"two\n", "one+\n"}));
}

// A sink that fails the way spdlog's own sinks do.
class FailingSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
  // Every message throws, so each logging call exercises spdlog's handling of sink errors.
  void sink_it_(const spdlog::details::log_msg&) override { throw spdlog::spdlog_ex("disk full"); }
  void flush_() override {}
};

// The installed error handler rethrows, so the exception leaves the logger. LogLine catches it and
// writes the reason and the lost text to std::clog.
TEST(LogLineTest, SpdlogFailureLeavingTheLoggerGoesToClog) {
  logtest::configureCollector();
  auto logger = spdlog::get("default");
  logger->sinks().push_back(std::make_shared<FailingSink>());
  logger->set_error_handler([](const std::string& message) { throw spdlog::spdlog_ex(message); });
  ClogCapture clog;
  openDefaultLine(Level::error) << "lost " << 1;
  EXPECT_EQ(clog.text(), "Couldn't log: disk full\n     [lost 1]");
}

// Without that handler, spdlog reports the failure itself. The working sink still gets the line,
// and nothing is written to clog.
TEST(LogLineTest, SinkFailureIsReportedBySpdlogAndNotOnClog) {
  auto collector = logtest::configureCollector();
  spdlog::get("default")->sinks().push_back(std::make_shared<FailingSink>());
  ClogCapture clog;
  testing::internal::CaptureStderr();
  openDefaultLine(Level::error) << "kept";
  const std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(clog.text(), "");
  EXPECT_EQ(collector->lines(), std::vector<std::string>{"kept\n"});
  // spdlog reports at most once a second, so only look when it did.
  if (!stderrText.empty()) {
    EXPECT_NE(stderrText.find("disk full"), std::string::npos);
  }
}

// At level 3 info lines drop, including the unconditional info line. Only the exact names of
// configured loggers get lines, and after configuration the factory is openLineOn.
TEST(LogLineTest, ConfiguredFactoryRoutesByExactChannelName) {
  auto collector = logtest::configureCollector({{kLevel, int{3}}});
  openLineAt(Level::error, "dev") << "unknown channel";
  openDefaultLine(Level::info) << "below level";
  openDefaultLine(Level::warn) << "default warn";
  openUnconditionalInfoLine() << "below level too";
  openLineAt(Level::error, "uncond-default") << "unconditional";
  openLineAt(Level::debug, "trace") << "trace";
  EXPECT_EQ(collector->lines(),
            (std::vector<std::string>{"default warn\n", "unconditional\n", "trace\n"}));
  EXPECT_EQ(lineFactory().load(), &openLineOn);
}

// Both names share one slot of the early check, so the test proves that the check follows each
// logger's own level. "before" is dropped because a-b is not configured yet, and a-b at debug
// passes debug. a+b at error drops warn, turning a-b off drops its error, and lowering a+b to warn
// lets warn through.
TEST(LogLineTest, EarlyCheckFollowsEveryLoggerChange) {
  auto collector = logtest::configureCollector();
  const auto apply = [&](const char* name, Level level) {
    applyConfiguration(name,
                       compileConfiguration({{kReceiver, std::shared_ptr<ILogLines>(collector)},
                                             {kPattern, std::string("%n %v")},
                                             {kLevel, static_cast<int>(level)}}));
  };
  // One class of names: each logger still keeps its own level.
  ASSERT_EQ(detail::gateSlot("a-b"), detail::gateSlot("a+b"));
  openLineAt(Level::error, "a-b") << "before";
  apply("a-b", Level::debug);
  apply("a+b", Level::error);
  openLineAt(Level::debug, "a-b") << "debug";
  openLineAt(Level::warn, "a+b") << "below its level";
  openLineAt(Level::error, "a+b") << "error";
  apply("a-b", Level::off);
  openLineAt(Level::error, "a-b") << "gone";
  apply("a+b", Level::warn);
  openLineAt(Level::warn, "a+b") << "lowered";
  EXPECT_EQ(collector->lines(),
            (std::vector<std::string>{"a-b debug\n", "a+b error\n", "a+b lowered\n"}));
}

// While the scope lives, default, dev and the dev error line go to captured with its own pattern,
// since no "dev " prefix appears. Trace keeps its collector. Afterwards no ">captured" logger
// remains, the factory is openLineOn again, and dev's pattern applies once more.
TEST(LogLineTest, CaptureSendsEveryChannelButTraceToCaptured) {
  auto standard = logtest::configureCollector();
  Configuration dev;
  dev.level = static_cast<int>(Level::debug);
  dev.receiver = standard;
  dev.pattern = "dev %v";
  applyConfiguration("dev", dev);

  auto captured = std::make_shared<LineCollector>();
  {
    auto scope = logtest::beginCapture(captured);
    openLineAt(Level::debug, "dev") << "a";
    openDefaultLine(Level::info) << "b";
    openLineAt(Level::info, "trace") << "c";
    openDevErrorLine() << "d";
  }
  EXPECT_EQ(captured->lines(), (std::vector<std::string>{"a\n", "b\n", "d\n"}));
  EXPECT_EQ(standard->lines(), std::vector<std::string>{"c\n"});
  EXPECT_EQ(spdlog::get(">captured"), nullptr);
  EXPECT_EQ(lineFactory().load(), &openLineOn);
  openDevErrorLine() << "e";
  EXPECT_EQ(standard->lines().back(), "dev e\n");
}

// Tests of the unconfigured start need a process of their own.
class LogLineFreshProcessTest : public testing::Test {
protected:
  // The threadsafe style gives the child a newly started process in which logging is unconfigured.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Matches the timestamp of the standard pattern, from the four-digit year to the six-digit
// fraction.
constexpr const char* kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}";

// Before any configuration, every channel writes to stdout in the standard pattern, debug
// included, and the factory is openLine. The factory is called directly with level 0, which prints
// as trace.
TEST_F(LogLineFreshProcessTest, BeforeConfigurationCategoriesGoToDefaultOnStdout) {
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(STDERR_FILENO, STDOUT_FILENO); // let the test see stdout
        openLineAt(Level::debug, "dev") << "hello dev";
        openLineAt(Level::warn, "FileSystem") << "careful";
        LogLine line;
        lineFactory().load()(line, 0, "trace");
        line << "traced";
        const bool routedByOpenLine = lineFactory().load() == &openLine;
        line = LogLine();
        std::exit(routedByOpenLine ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      std::string("^") + kStamp + ": debug: hello dev\n" + kStamp + ": warning: careful\n" +
          kStamp + ": trace: traced\n$");
}

} // namespace
