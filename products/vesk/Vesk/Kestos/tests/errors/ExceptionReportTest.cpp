/*
 * Tests how exception reports, message boxes and fatal errors are routed: to the log channels, to
 * an installed message handler, to a message interceptor or, in batch mode, into a fatal exit. The
 * fixture swaps in a fixed app info and clears both recording vectors on construction. On
 * destruction it removes the handler, the interceptor and batch mode, so no test leaks them into
 * the next. RecordingHandler and RecordingInterceptor append what they receive to file-level
 * vectors that the tests then compare. Death tests run the fatal paths in a child process after
 * PrepareChild routes the channels to standard error.
 */
#include "Kestos/errors/ExceptionReport.h"

#include "Kestos/errors/FatalError.h"
#include "Kestos/errors/TException.h"
#include "Kestos/process/InteractionMode.h"
#include "Kestos/threads/ThreadContext.h"
#include "Kestos/time/ActiveScope.h"
#include "Kestos/values/TAppInfo.h"
#include "errors/ExceptionTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The $1 placeholder takes the extra argument of SShowMessageBox: with "World" the message becomes
// "Hello World", as the tests expect.
const TLocalizedText gGreeting("TReportTestOwner", "sInfoTextGreeting", u"Hello $1");
// Holds the literal $Link marker, so calls built from it report hasLink true; the marker stays
// unreplaced in the message text.
const TLocalizedText gHelp("TReportTestOwner", "sErrorHelp", u"See $Link for help");

// What the handler was called with, and its answer.
struct THandlerCall {
  // The first handler argument; message boxes in these tests pass 0.
  int kind;
  std::string title;
  std::string message;
  // Recorded as "(null)" when the handler was given a null id.
  std::string textId;
  int options;
  bool hasLink;
  // Whether SHasActiveScopes() was true during the call, so a test can see that a report ran
  // inside an active scope.
  bool inActiveScope;
};
// File-level so the plain function handler can reach it; the fixture clears it before each test.
std::vector<THandlerCall> sHandlerCalls;
// An arbitrary answer, so tests can check that SShowMessageBox and SInvokeMessageHandler return
// whatever the handler returned.
constexpr int kAnswer = 7;

// Converts each argument to UTF-8 and notes whether an active scope is open at the moment of the
// call.
int RecordingHandler(int kind, const TString& title, const TString& message, const char* textId,
                     int options, bool hasLink) {
  sHandlerCalls.push_back({kind, title.ToUtf8String(), message.ToUtf8String(),
                           textId ? textId : "(null)", options, hasLink, SHasActiveScopes()});
  return kAnswer;
}

std::vector<std::string> sIntercepted;

void RecordingInterceptor(void* context, const TString& message) {
  // The context must point to a std::string; the entry is that string followed by the message,
  // which shows the context was passed through.
  sIntercepted.push_back(*static_cast<const std::string*>(context) + message.ToUtf8String());
}

class ExceptionReportTest : public ::testing::Test {
protected:
  // Saves the current app info for the destructor to restore; the name "Halvex" is what the
  // message-box titles are expected to carry.
  ExceptionReportTest() : mSavedAppInfo(SGetAppInfo()) {
    SSetAppInfo(TAppInfo("Halvex", "1.0"));
    sHandlerCalls.clear();
    sIntercepted.clear();
  }
  ~ExceptionReportTest() override {
    // Handler, interceptor and batch mode are process-wide, and other tests assume them unset.
    SSetMessageHandler(nullptr);
    SClearMessageInterceptor();
    SSetBatchMode(false);
    SSetAppInfo(mSavedAppInfo);
  }

  // Built before each test body runs, so Take only returns lines written during that test.
  exctest::ChannelLines mLines;
  TAppInfo mSavedAppInfo;
};

TEST_F(ExceptionReportTest, RepeatFilterLogsNinetyNineThenOncePerHundred) {
  // Only the listed counts are checked line by line; every other count is checked just by how many
  // lines it produced.
  const std::map<int, std::vector<std::string>> expected = {
      {1, {"uncond-default: info: Exception: Disk full"}},
      {99, {"uncond-default: info: Exception: Disk full"}},
      {100,
       {"uncond-default: info: Exception: (Logged 100 times) Disk full",
        "uncond-default: info: Exception: Message \"TReportTest::sErrorDiskFull\" will be "
        "filtered from now on"}},
      {101, {}},
      {199, {}},
      {200, {"uncond-default: info: Exception: (Logged 200 times) Disk full"}},
      {201, {}},
  };
  // All 201 calls share this key, so they accumulate in a single repeat count.
  const TString key("TReportTest::sErrorDiskFull");
  for (int count = 1; count <= 201; ++count) {
    SLogWithRepeatFilter(TString("Disk full"), key);
    const std::vector<std::string> lines = mLines.Take();
    if (const auto found = expected.find(count); found != expected.end()) {
      SCOPED_TRACE(count);
      EXPECT_EQ(lines, found->second);
    } else {
      // Between the listed counts there is one line per call below 100 and none afterwards; for
      // example, count 150 yields no line.
      EXPECT_EQ(lines.size(), count < 100 ? 1u : 0u) << count;
    }
  }
}

// Without a handler the box returns 0 and only logs an error line on the "dev" channel; batch mode
// does not make this fatal, unlike the handled case in the death tests.
TEST_F(ExceptionReportTest, MessageBoxWithoutHandlerIsAnErrorLineEvenInBatchMode) {
  for (bool batch : {false, true}) {
    SSetBatchMode(batch);
    EXPECT_EQ(SShowMessageBox(gGreeting, TString("World")), 0);
    EXPECT_EQ(mLines.Take(), std::vector<std::string>{"dev: error: Message Box: Hello World "
                                                      "(suppressed, no message handler set!)"});
  }
}

TEST_F(ExceptionReportTest, MessageBoxGoesToTheHandlerOrTheInterceptor) {
  // With a handler the box goes to it with the app name as title and the text's id; an on-the-fly
  // text reports "OnTheFlyText".
  SSetMessageHandler(&RecordingHandler);
  EXPECT_EQ(SShowMessageBox(gGreeting, TString("World")), kAnswer);
  EXPECT_EQ(SShowMessageBox(TLocalizedText("Plain")), kAnswer);
  ASSERT_EQ(sHandlerCalls.size(), 2u);
  const THandlerCall& call = sHandlerCalls[0];
  EXPECT_EQ(call.kind, 0);
  EXPECT_EQ(call.title, "Halvex");
  EXPECT_EQ(call.message, "Hello World");
  EXPECT_EQ(call.textId, "sInfoTextGreeting");
  EXPECT_EQ(call.options, 0);
  EXPECT_FALSE(call.hasLink);
  EXPECT_EQ(sHandlerCalls[1].textId, "OnTheFlyText");

  const std::string prefix = "seen: ";
  // The interceptor's context is a void pointer, hence the const_cast; RecordingInterceptor only
  // reads through it. Once it is set, the interceptor gets the message instead of the handler and
  // the call returns 0.
  SSetMessageInterceptor(&RecordingInterceptor, const_cast<std::string*>(&prefix));
  EXPECT_EQ(SShowMessageBox(gGreeting, TString("again")), 0);
  EXPECT_EQ(sHandlerCalls.size(), 2u);
  EXPECT_EQ(sIntercepted, std::vector<std::string>{"seen: Hello again"});
  // Every box is logged at info, whether it went to the handler or to the interceptor.
  EXPECT_EQ(mLines.Take(),
            (std::vector<std::string>{"uncond-default: info: Message Box: Hello World",
                                      "uncond-default: info: Message Box: Plain",
                                      "uncond-default: info: Message Box: Hello again"}));
}

TEST_F(ExceptionReportTest, ReportedExceptionReachesOnlyAnInstalledHandler) {
  const TException help(gHelp);
  const TException silent;
  // With no handler installed a report reaches nothing.
  SReportException(help);
  EXPECT_TRUE(sHandlerCalls.empty());

  SSetMessageHandler(&RecordingHandler);
  // A silent exception is never passed to the handler.
  SReportException(silent);
  EXPECT_TRUE(sHandlerCalls.empty());
  SReportException(help);
  ASSERT_EQ(sHandlerCalls.size(), 1u);
  // A report's title is the app name plus " Message", unlike the bare app name of a message box.
  EXPECT_EQ(sHandlerCalls[0].title, "Halvex Message");
  EXPECT_EQ(sHandlerCalls[0].message, "See $Link for help");
  EXPECT_EQ(sHandlerCalls[0].textId, "sErrorHelp");
  EXPECT_TRUE(sHandlerCalls[0].hasLink);
  // The handler ran inside an active scope, and that scope was closed again before
  // SReportException returned.
  EXPECT_TRUE(sHandlerCalls[0].inActiveScope);
  EXPECT_FALSE(SHasActiveScopes());

  // Empty prefix, so the intercepted entry is the message itself.
  const std::string prefix;
  SSetMessageInterceptor(&RecordingInterceptor, const_cast<std::string*>(&prefix));
  SReportException(help);
  EXPECT_EQ(sHandlerCalls.size(), 1u);
  EXPECT_EQ(sIntercepted, std::vector<std::string>{"See $Link for help"});
  // Only the exception's own report was logged.
  EXPECT_EQ(mLines.Take(),
            std::vector<std::string>{"uncond-default: info: Exception: See $Link for help"});
}

TEST_F(ExceptionReportTest, InvokingTheHandlerOutsideBatchModePassesEverythingOn) {
  SSetMessageHandler(&RecordingHandler);
  // Outside batch mode kind, id, options and link flag all pass through unchanged.
  EXPECT_EQ(SInvokeMessageHandler(3, TString("T"), TString("M"), "sDialogX", 4, true), kAnswer);
  ASSERT_EQ(sHandlerCalls.size(), 1u);
  EXPECT_EQ(sHandlerCalls[0].kind, 3);
  EXPECT_EQ(sHandlerCalls[0].textId, "sDialogX");
  EXPECT_EQ(sHandlerCalls[0].options, 4);
  EXPECT_TRUE(sHandlerCalls[0].hasLink);
}

TEST(SHasLinkTest, LooksForTheLinkMarker) {
  EXPECT_TRUE(SHasLink(TString("a $Link b")));
  // The marker match is case-sensitive.
  EXPECT_FALSE(SHasLink(TString("a $link b")));
  EXPECT_FALSE(SHasLink(TString("")));
}

// Fatal paths run in a child process: lines go to standard error there,
// where the box and the trace output go too.
class ExceptionReportDeathTest : public ::testing::Test {
protected:
  // In the "threadsafe" style the child re-runs the test binary up to the death statement; one
  // test below starts a std::thread inside the child.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Runs inside the child: sends lines to standard error so the EXPECT_EXIT pattern sees them,
  // sets the app name and sets the thread context, which decides whether a fatal error writes its
  // log line.
  static void PrepareChild(TThreadContext context) {
    exctest::ChannelsToStandardError();
    SSetAppInfo(TAppInfo("Halvex", "1.0"));
    SSetThreadContext(context);
  }
};

// The fixed box text a fatal error shows outside batch mode, whatever its message; the patterns
// below append it after the log line.
constexpr const char* kFatalBox = "Quorvan Halvex: A serious program error has occurred.\n"
                                  "Vesk will shut down after this message box is closed.\n"
                                  "\n"
                                  "Please restart Vesk and follow the instructions in the\n"
                                  "'Report a Crash' lesson that will appear in Vesk's Help View.\n";

// Both the main context and the main-like context write the log line; an empty message drops the
// ": " and the text after it.
TEST_F(ExceptionReportDeathTest, FatalErrorLogsShowsTheFixedBoxAndExitsWithOne) {
  EXPECT_EXIT(
      {
        PrepareChild(kMainThreadContext);
        SShowFatalError(TString("Broken list"));
      },
      testing::ExitedWithCode(1),
      std::string("^uncond-default: info: Exception: Fatal Error: Broken list\n") + kFatalBox +
          "$");
  EXPECT_EXIT(
      {
        PrepareChild(kMainLikeThreadContext);
        SShowFatalError(TString());
      },
      testing::ExitedWithCode(1),
      std::string("^uncond-default: info: Exception: Fatal Error\n") + kFatalBox + "$");
}

// The new std::thread has no context set, so only the box appears and no log line.
TEST_F(ExceptionReportDeathTest, FatalErrorLogsNothingOnOtherThreads) {
  EXPECT_EXIT(
      {
        PrepareChild(kMainThreadContext);
        std::thread([] { SShowFatalError(TString("From a worker")); }).join();
      },
      testing::ExitedWithCode(1), std::string("^") + kFatalBox + "$");
}

// Batch mode keeps the log line but shows no box.
TEST_F(ExceptionReportDeathTest, FatalErrorShowsNoBoxInBatchMode) {
  EXPECT_EXIT(
      {
        PrepareChild(kMainThreadContext);
        SSetBatchMode(true);
        SShowFatalError(TString("Quiet"));
      },
      testing::ExitedWithCode(1), "^uncond-default: info: Exception: Fatal Error: Quiet\n$");
}

void SPrintPreTermination() {
  std::fputs("pre-termination\n", stderr);
}

// With context 0, batch mode and the crash hook armed, the only output is the pre-termination
// hook's line, followed by exit code 1.
TEST_F(ExceptionReportDeathTest, ArmedCrashHookEndsThroughThePreTerminationHook) {
  EXPECT_EXIT(
      {
        PrepareChild(0);
        SSetBatchMode(true);
        SSetPreTerminationHook(&SPrintPreTermination);
        SArmFatalCrashHook();
        SShowFatalError(TString("x"));
      },
      testing::ExitedWithCode(1), "^pre-termination\n$");
}

TEST_F(ExceptionReportDeathTest, BatchModeTurnsAHandledMessageIntoAFatalError) {
  // With a handler set, batch mode turns a message into a fatal error: an unprefixed "Fatal
  // Error:" line, then the log line. The parentheses are escaped because the pattern is a regular
  // expression.
  const char* expected =
      "^Fatal Error: Hello World\n"
      "uncond-default: info: Exception: Fatal Error: Trying to show message box in batch mode "
      "\\(Hello World\\)\n$";
  EXPECT_EXIT(
      {
        PrepareChild(kMainThreadContext);
        SSetBatchMode(true);
        SSetMessageHandler(&RecordingHandler);
        SInvokeMessageHandler(0, TString("T"), TString("Hello World"), "sDialogX", 0, false);
      },
      testing::ExitedWithCode(1), expected);
  EXPECT_EXIT(
      {
        PrepareChild(kMainThreadContext);
        SSetBatchMode(true);
        SSetMessageHandler(&RecordingHandler);
        SReportException(TException(TLocalizedText("Hello World")));
      },
      testing::ExitedWithCode(1),
      std::string("^uncond-default: info: Exception: Hello World\n") + (expected + 1));
  EXPECT_EXIT(
      {
        PrepareChild(kMainThreadContext);
        SSetBatchMode(true);
        SSetMessageHandler(&RecordingHandler);
        SShowMessageBox(gGreeting, TString("World"));
      },
      testing::ExitedWithCode(1),
      std::string("^uncond-default: info: Message Box: Hello World\n") + (expected + 1));
}

} // namespace
