// Putting failures in front of the user: logging exception messages (with a
// filter for messages that repeat), showing a caught exception or a text
// through the installed message handler, and the fatal report that ends the
// process. Without a handler, which is this program's case, messages are
// only logged. In batch mode a message that would reach a handler ends the
// process instead.
//
// Thread-safety: any thread may report. The repeat table is guarded by the
// report lock; the handler and the interceptor are installed before other
// threads exist and are only read afterwards. The handler is called without
// the lock held.
#pragma once

#include "Kestos/text/LocalizedText.h"
#include "Kestos/text/TString.h"

class TException;

// Shows a message and returns the user's answer. The two integers are
// passed as 0 by this system.
using TMessageHandler = int (*)(int kind, const TString& title, const TString& message,
                                const char* textId, int options, bool hasLink);

// Takes messages instead of the handler while it is set.
using TMessageInterceptFunction = void (*)(void* context, const TString& message);

// Returns the previous handler; null removes it.
TMessageHandler SSetMessageHandler(TMessageHandler handler);
void SSetMessageInterceptor(TMessageInterceptFunction function, void* context);
void SClearMessageInterceptor();

// "Exception: " and the text on one info line of "uncond-default", each line
// feed turned into a blank.
void SLogException(const TString& text);
// Logs the first 99 messages of a key, then one summary per 100.
void SLogWithRepeatFilter(const TString& message, const TString& key);

// Shows a caught exception through the handler; a silent exception, or no
// handler, shows nothing.
void SReportException(const TException& exception);
// Shows the text with "$1" replaced; the handler's answer, or 0.
int SShowMessageBox(const TLocalizedText& text, const TString& p1 = kEmptyString);
// Calls the handler outside batch mode; in batch mode ends the process.
int SInvokeMessageHandler(int kind, const TString& title, const TString& message,
                          const char* textId, int options, bool hasLink);

// Logs the error (on the main thread and its kind), shows the fixed fatal
// message when messages may be shown, and ends the process with exit code 1.
[[noreturn]] void SShowFatalError(const char16_t* text, int length);
[[noreturn]] void SShowFatalError(const TString& text);

// The text contains "$Link".
bool SHasLink(const TString& text);

// From now on the fatal report ends through the pre-termination hook of
// crash handling.
void SArmFatalCrashHook();
