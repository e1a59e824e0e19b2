/*
 * Keeps one process-wide map of URL scheme handlers and opens URLs through the app launcher,
 * except in message mode 2, where URLs are only recorded and SCanOpenUrls answers false.
 */
#include "Kestos/process/UrlSchemeHandlers.h"

#include "Kestos/process/AppLauncher.h"
#include "Kestos/process/InteractionMode.h"

namespace {
constexpr std::int32_t kRecordUrlsMessageMode = 2;
} // namespace

TUrlSchemeHandlerMap& SUrlSchemeHandlers() {
  static TUrlSchemeHandlerMap sHandlers;
  return sHandlers;
}

bool SRegisterUrlSchemeHandler(TUrlSchemeHandlerMap& map, const TString& scheme,
                               const TUrlSchemeHandler& handler) {
  // The result is false for a scheme already registered, whose handler is kept.
  return map.emplace(scheme, handler).second;
}

void SOpenUrl(const TString& url) {
  if (SGetMessageMode() == kRecordUrlsMessageMode)
    SGetRecordedUrls().push_back(url);
  else
    AAppLauncher::OpenUrl(url);
}

bool SCanOpenUrls() {
  return SGetMessageMode() != kRecordUrlsMessageMode;
}
