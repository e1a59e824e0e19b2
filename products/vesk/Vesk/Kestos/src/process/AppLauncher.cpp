/*
 * Opens a URL through the desktop shell and turns a failing result code into an exception carrying
 * the localized cant-open-URL text, the encoded URL and a readable reason. OpenUrl encodes spaces,
 * calls the opener, then hands its result to ThrowOnShellError, which asks ShellErrorReason
 * whether the code names a failure.
 */
#include "Kestos/process/AppLauncher.h"

#include "Kestos/errors/TException.h"
#include "process/ShellOpen.h"

const TLocalizedText AAppLauncher::sErrorCantLaunchApp("AAppLauncher", "sErrorCantLaunchApp");
const TLocalizedText AAppLauncher::sErrorCantOpenUrl("AAppLauncher", "sErrorCantOpenUrl");
const TLocalizedText AAppLauncher::sErrorCantOpenDoc("AAppLauncher", "sErrorCantOpenDoc");
const TLocalizedText AAppLauncher::sErrorCantRevealInShell("AAppLauncher",
                                                           "sErrorCantRevealInShell");

void AAppLauncher::OpenUrl(const TString& url) {
  // Only spaces are encoded: "a b" becomes "a%20b", and that encoded form is also what an error
  // reports.
  TString encoded = url.Replace(u' ', TString("%20"));
  ThrowOnShellError(NShellOpen::SOpenWithDesktop(encoded.ToUtf8String()), encoded);
}

// Maps each listed code, 0 among them, to a reason; any other code gives null, which counts as
// success.
const char* AAppLauncher::ShellErrorReason(int result) {
  switch (result) {
  case 0:
    return "The operating system is out of memory or resources.";
  case 2:
    return "The specified file was not found.";
  case 3:
    return "The specified path was not found.";
  case 5:
    return "The operating system denied access to the specified file.";
  case 8:
    return "There was not enough memory to complete the operation.";
  case 11:
    return "The application file is invalid.";
  case 26:
    return "A sharing violation occurred.";
  case 27:
    return "The file name association is incomplete or invalid.";
  case 28:
    return "The DDE transaction could not be completed because the request timed out.";
  case 29:
    return "The DDE transaction failed.";
  case 30:
    return "The DDE transaction could not be completed because other DDE transactions were "
           "being processed.";
  case 31:
    return "There is no application associated with the given file name extension.";
  case 32:
    return "The specified dynamic-link library was not found.";
  default:
    return nullptr;
  }
}

void AAppLauncher::ThrowOnShellError(int result, const TString& url) {
  if (const char* reason = ShellErrorReason(result))
    throw TException(sErrorCantOpenUrl, url, TString(reason));
}

std::vector<TString>& SGetRecordedUrls() {
  // Created on first call and shared by every caller; nothing in this file adds to it.
  static std::vector<TString> sRecordedUrls;
  return sRecordedUrls;
}
