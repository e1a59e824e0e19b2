/*
 * Routes exception texts and message boxes to the installed message handler, or to an interceptor
 * when one is set, and logs exceptions with a per-key repeat filter. The interceptor and the
 * repeat table are guarded by the shared report state's recursive lock; the handler pointer and
 * the crash-hook flag are atomics. In batch mode, any attempt to show a message ends in a fatal
 * error. SShowFatalError logs on main-like threads, shows the prebuilt fatal message box when
 * allowed, then ends the process.
 */
#include "Kestos/errors/ExceptionReport.h"

#include "Kestos/errors/FatalError.h"
#include "Kestos/errors/TException.h"
#include "Kestos/process/InteractionMode.h"
#include "Kestos/text/FormatString.h"
#include "Kestos/threads/ThreadContext.h"
#include "Kestos/time/ActiveScope.h"
#include "Kestos/trace/TraceOutput.h"
#include "Kestos/values/TAppInfo.h"
#include "errors/ExceptionReportState.h"
#include "quorvan/logging/LineFactory.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string_view>

namespace {

constexpr std::int32_t kRepeatsLoggedInFull = 100;

void SIgnoreMessage(void*, const TString&) {}

struct TMessageInterceptor {
  bool mSet = false;
  // Defaults to a function that drops the message, so calling through an interceptor never calls
  // through null.
  TMessageInterceptFunction mFunction = &SIgnoreMessage;
  void* mContext = nullptr;
};

std::atomic<TMessageHandler> sMessageHandler{nullptr};
TMessageInterceptor sInterceptor;
std::atomic<bool> sCrashHookArmed{false};

// Built at start-up, since a fatal report may run when memory is exhausted,
// and never destroyed, since it may run in the destructor of a static object.
union UFatalMessageText {
  UFatalMessageText()
      : mText(u"A serious program error has occurred.\n"
              u"Vesk will shut down after this message box is closed.\n"
              u"\n"
              u"Please restart Vesk and follow the instructions in the\n"
              u"'Report a Crash' lesson that will appear in Vesk's Help View.") {}
  ~UFatalMessageText() {}
  TString mText;
} sFatalMessage;

TMessageInterceptor CurrentInterceptor() {
  const std::lock_guard<std::recursive_mutex> guard(NExceptionReport::SState().mLock);
  // Returned by value, so the interceptor is called after the lock is released.
  return sInterceptor;
}

TString AppName() {
  return TString::FromUtf8(SGetAppName());
}

// Never returns: the fatal error path ends the process.
[[noreturn]] void SShowInBatchMode(const TString& message) {
  STracePrintf("Fatal Error: %s", SToNarrowText(message, kAnsi).GetData());
  SShowFatalError(TString("Trying to show message box in batch mode (") + message + ")");
}

} // namespace

TMessageHandler SSetMessageHandler(TMessageHandler handler) {
  // Returns the previous handler so the caller can put it back.
  return sMessageHandler.exchange(handler);
}

void SSetMessageInterceptor(TMessageInterceptFunction function, void* context) {
  const std::lock_guard<std::recursive_mutex> guard(NExceptionReport::SState().mLock);
  // A null function is replaced by the dropping function but still counts as set, so messages are
  // swallowed.
  sInterceptor = {true, function ? function : &SIgnoreMessage, context};
}

void SClearMessageInterceptor() {
  const std::lock_guard<std::recursive_mutex> guard(NExceptionReport::SState().mLock);
  sInterceptor = TMessageInterceptor();
}

void SLogException(const TString& text) {
  quorvan::logging::LogLine line = quorvan::logging::openUnconditionalInfoLine();
  // Newlines become spaces, so each exception stays on one log line.
  if (line.isEnabled())
    line << "Exception: " << text.Replace(u'\n', TString(" "));
}

void SLogWithRepeatFilter(const TString& message, const TString& key) {
  std::int32_t count;
  {
    NExceptionReport::TState& state = NExceptionReport::SState();
    const std::lock_guard<std::recursive_mutex> guard(state.mLock);
    std::int32_t& stored = state.mRepeatCounts[key];
    // Saturates instead of overflowing.
    if (stored < std::numeric_limits<std::int32_t>::max())
      ++stored;
    count = stored;
  }
  // The count per key decides the output. Counts 1 to 99 are logged in full. From 100 on, only
  // multiples of 100 are logged, prefixed with the count, and at exactly 100 a notice says the key
  // will be filtered.
  if (count < kRepeatsLoggedInFull) {
    SLogException(message);
    return;
  }
  if (count % kRepeatsLoggedInFull != 0)
    return;
  SLogException(SFormat(TFormatString("(Logged $1 times) $2") << count << message));
  if (count == kRepeatsLoggedInFull)
    SLogException(SFormat(TFormatString("Message \"$1\" will be filtered from now on") << key));
}

void SReportException(const TException& exception) {
  const TMessageHandler handler = sMessageHandler.load();
  // Silent exceptions and a missing handler report nothing, and the interceptor is not consulted
  // either.
  if (exception.IsSilent() || !handler)
    return;
  const TString message = exception.GetText();
  const TActiveScope scope;
  const TMessageInterceptor interceptor = CurrentInterceptor();
  // When set, the interceptor takes the message in place of the handler, and batch mode is not
  // checked.
  if (interceptor.mSet) {
    interceptor.mFunction(interceptor.mContext, message);
    return;
  }
  const bool hasLink = SHasLink(message);
  const TArray<char> textId = SToNarrowText(exception.GetTextId(), kLowByte);
  const TString title = AppName() + " Message";
  if (SIsBatchMode())
    SShowInBatchMode(message);
  handler(0, title, message, textId.GetData(), 0, hasLink);
}

int SShowMessageBox(const TLocalizedText& text, const TString& p1) {
  const TString message = SReplaceParameters(text.GetText(), p1);
  const TMessageHandler handler = sMessageHandler.load();
  // Unlike SReportException, a missing handler logs the message as a developer error and returns
  // 0.
  if (!handler) {
    quorvan::logging::openDevErrorLine()
        << "Message Box: " << message << " (suppressed, no message handler set!)";
    return 0;
  }
  quorvan::logging::openUnconditionalInfoLine() << "Message Box: " << message;
  const TMessageInterceptor interceptor = CurrentInterceptor();
  if (interceptor.mSet) {
    interceptor.mFunction(interceptor.mContext, message);
    return 0;
  }
  const TString title = AppName();
  const TArray<char> textId = SToNarrowText(text.GetTextId(), kLowByte);
  if (SIsBatchMode())
    SShowInBatchMode(message);
  return handler(0, title, message, textId.GetData(), 0, false);
}

int SInvokeMessageHandler(int kind, const TString& title, const TString& message,
                          const char* textId, int options, bool hasLink) {
  // Batch mode is checked before the handler, so it ends the process even when no handler is set.
  if (SIsBatchMode())
    SShowInBatchMode(message);
  const TMessageHandler handler = sMessageHandler.load();
  return handler ? handler(kind, title, message, textId, options, hasLink) : 0;
}

void SShowFatalError(const char16_t* text, int length) {
  // A null text or a non-positive length is treated as no text.
  const std::u16string_view given =
      text && length > 0 ? std::u16string_view(text, static_cast<std::size_t>(length))
                         : std::u16string_view();
  if (SGetStoredThreadContext() & (kMainThreadKind | kMainLikeThreadKind)) {
    SLogException(given.empty() ? TString("Fatal Error")
                                : TString("Fatal Error: ") + TString(given));
  }
  // The box shows the fixed text from sFatalMessage, not the given text, and only outside batch
  // mode with message mode 0.
  if (!SIsBatchMode() && SGetMessageMode() == 0)
    SShowFatalMessageBox(sFatalMessage.mText, TString::FromUtf8(SGetMakerAndAppName()));
  // When armed, SFatalExit runs the pre-termination hook before terminating; otherwise the process
  // terminates directly.
  if (sCrashHookArmed.load())
    SFatalExit();
  SFatalTerminate();
}

void SShowFatalError(const TString& text) {
  SShowFatalError(text.GetBuffer(), text.GetLength());
}

bool SHasLink(const TString& text) {
  return text.Contains("$Link");
}

void SArmFatalCrashHook() {
  sCrashHookArmed.store(true);
}
