// AAppLauncher: opens URLs with the program the desktop has for their scheme
// (xdg-open, started with an argument vector, never through a shell), and
// keeps the process-wide list of URLs recorded instead of opened.
//
// Thread-safety: OpenUrl keeps no state and runs on the calling thread. The
// recorded-URL list has no lock: it belongs to the main thread.
#pragma once

#include "Kestos/text/LocalizedText.h"
#include "Kestos/text/TString.h"

#include <vector>

class AAppLauncher {
public:
  // Blanks become "%20", nothing else is encoded. Throws TException
  // (sErrorCantOpenUrl with the encoded URL and the reason) on failure.
  static void OpenUrl(const TString& url);

  // Results above 32 are success; a result with a reason in the table throws
  // sErrorCantOpenUrl; any other result passes.
  static void ThrowOnShellError(int result, const TString& url);

  // The reason text of a failing result, or null when the result passes.
  static const char* ShellErrorReason(int result);

  static const TLocalizedText sErrorCantLaunchApp;
  static const TLocalizedText sErrorCantOpenUrl;
  static const TLocalizedText sErrorCantOpenDoc;
  static const TLocalizedText sErrorCantRevealInShell;
};

// The URLs recorded instead of opened, in the order recorded.
std::vector<TString>& SGetRecordedUrls();
