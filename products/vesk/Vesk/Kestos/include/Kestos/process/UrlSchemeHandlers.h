// The process-wide map from URL scheme to the handler that opens URLs of that
// scheme, and SOpenUrl, the handler that application start-up registers for
// "http", "https" and "mailto".
//
// Thread-safety: the map and the recorded-URL list have no lock; they are
// built and used on the main thread. The map itself is created thread-safely
// on first use.
#pragma once

#include "Kestos/text/TString.h"

#include <map>

struct TUrlSchemeHandler {
  using TFunction = void (*)(const TString& url);
  using TInvoker = void (*)(void* context, const TString& url);

  TFunction mFunction = nullptr;
  TInvoker mInvoker = nullptr;
  void* mContext = nullptr;
};

// A handler of a plain function: the function, an invoker that ignores its
// context and does the same, and a null context.
template <TUrlSchemeHandler::TFunction Function> TUrlSchemeHandler SMakeUrlSchemeHandler() {
  return {Function, [](void*, const TString& url) { Function(url); }, nullptr};
}

using TUrlSchemeHandlerMap = std::map<TString, TUrlSchemeHandler>;

TUrlSchemeHandlerMap& SUrlSchemeHandlers();

// Inserts the pair and answers true, unless the scheme (case-sensitive) has a
// handler already: then the first one stays and the answer is false.
bool SRegisterUrlSchemeHandler(TUrlSchemeHandlerMap& map, const TString& scheme,
                               const TUrlSchemeHandler& handler);

// Opens the URL (AAppLauncher::OpenUrl, whose TException passes on), or in
// message mode 2 records it in SGetRecordedUrls instead.
void SOpenUrl(const TString& url);

// False in message mode 2, where URLs are recorded instead.
bool SCanOpenUrls();
