/*
 * Checks AAppLauncher and the URL-scheme handler map. ShellErrorReason turns a shell result into a
 * reason text or null, and ThrowOnShellError throws sErrorCantOpenUrl exactly for the results that
 * have a reason. OpenUrl runs against FakeOpener, an xdg-open script in a temporary folder that
 * PATH points to. The script records its arguments and exits with a chosen code, so the tests can
 * check the encoded URL it receives. They also check that exits 1 to 4, an option-like URL and a
 * missing opener all throw, and that message mode 2 records URLs instead of opening them.
 */
#include "Kestos/process/AppLauncher.h"

#include "Kestos/errors/TException.h"
#include "Kestos/process/InteractionMode.h"
#include "Kestos/process/UrlSchemeHandlers.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/ThrownTextId.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using logtest::ScopedVariable;
using logtest::TempDir;
using quorvan::testing::ThrownTextId;

// A file that does not exist reads as empty, which Received relies on when the opener never ran.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Puts a stand-in "xdg-open" first on PATH: it appends its arguments to a
// file and exits with the code in FAKE_OPENER_EXIT.
class FakeOpener {
public:
  FakeOpener() : mPath("PATH", nullptr), mExit("FAKE_OPENER_EXIT", nullptr) {
    std::string script = mFolder.file("xdg-open");
    // The script appends each argument followed by '|' to the calls file, so one call with URL u
    // records "u|". It exits with FAKE_OPENER_EXIT, or 0 when that is unset.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << Calls() << "'\n"
                          << "exit ${FAKE_OPENER_EXIT:-0}\n";
    ::chmod(script.c_str(), 0755);
    // PATH is set to this folder alone, so only this xdg-open can be found.
    mPath.Set(mFolder.file("").c_str());
  }
  void ExitWith(const char* code) { mExit.Set(code); }
  std::string Calls() const { return mFolder.file("calls"); }
  std::string Received() const { return Slurp(Calls()); }

private:
  TempDir mFolder;
  ScopedVariable mPath;
  ScopedVariable mExit;
};

class AppLauncherTest : public ::testing::Test {
protected:
  TExceptionReportSuppressor mQuiet;
};

TEST_F(AppLauncherTest, ShellResultsMapToTheirReasons) {
  const struct {
    int result;
    const char* reason;
  } cases[] = {
      {0, "The operating system is out of memory or resources."},
      {2, "The specified file was not found."},
      {31, "There is no application associated with the given file name extension."},
      {32, "The specified dynamic-link library was not found."},
      {1, nullptr},
      {4, nullptr},
      {25, nullptr},
      {33, nullptr},
      {42, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    const char* reason = AAppLauncher::ShellErrorReason(c.result);
    // A null reason is compared as "none", so a null result and a text result compare as strings
    // rather than as pointers.
    EXPECT_EQ(reason ? std::string(reason) : "none", c.reason ? std::string(c.reason) : "none");
    // Results without a reason are expected to throw nothing, which reads as "none".
    EXPECT_EQ(
        ThrownTextId<TException>([&] { AAppLauncher::ThrowOnShellError(c.result, TString("u")); }),
        c.reason ? "sErrorCantOpenUrl" : "none");
  }
}

TEST_F(AppLauncherTest, OpenUrlHandsTheEncodedUrlToTheOpener) {
  FakeOpener opener;
  AAppLauncher::OpenUrl(TString("http://host/a b c%41"));
  // Spaces become %20, while the existing %41 passes through unchanged and is not encoded again.
  EXPECT_EQ(opener.Received(), "http://host/a%20b%20c%41|");
}

TEST_F(AppLauncherTest, OpenerFailuresThrow) {
  FakeOpener opener;
  // Each of these nonzero exit codes from the opener must make OpenUrl throw.
  for (const char* code : {"1", "2", "3", "4"}) {
    opener.ExitWith(code);
    EXPECT_EQ(ThrownTextId<TException>([] { AAppLauncher::OpenUrl(TString("https://x")); }),
              "sErrorCantOpenUrl")
        << code;
  }
}

TEST_F(AppLauncherTest, UrlThatReadsAsAnOptionIsNotHandedOver) {
  FakeOpener opener;
  // "--help" is rejected before the opener runs, so the calls file is never written.
  EXPECT_EQ(ThrownTextId<TException>([] { AAppLauncher::OpenUrl(TString("--help")); }),
            "sErrorCantOpenUrl");
  EXPECT_EQ(opener.Received(), "");
}

TEST_F(AppLauncherTest, MissingOpenerThrows) {
  TempDir empty;
  // PATH names an empty folder, so no xdg-open exists.
  ScopedVariable path("PATH", empty.file("").c_str());
  EXPECT_EQ(ThrownTextId<TException>([] { AAppLauncher::OpenUrl(TString("https://x")); }),
            "sErrorCantOpenUrl");
}

// A second handler function, distinct from SOpenUrl, shows which registration won.
void Ignore(const TString&) {}

TEST(UrlSchemeHandlersTest, FirstRegistrationStaysAndKeysAreCaseSensitive) {
  TUrlSchemeHandlerMap map;
  EXPECT_TRUE(SRegisterUrlSchemeHandler(map, TString("mailto"), SMakeUrlSchemeHandler<SOpenUrl>()));
  EXPECT_TRUE(SRegisterUrlSchemeHandler(map, TString("https"), SMakeUrlSchemeHandler<SOpenUrl>()));
  EXPECT_TRUE(SRegisterUrlSchemeHandler(map, TString("http"), SMakeUrlSchemeHandler<SOpenUrl>()));
  // A repeated key returns false and keeps the first handler, as the next check shows.
  EXPECT_FALSE(SRegisterUrlSchemeHandler(map, TString("http"), SMakeUrlSchemeHandler<Ignore>()));
  EXPECT_EQ(map.at(TString("http")).mFunction, &SOpenUrl);
  EXPECT_TRUE(SRegisterUrlSchemeHandler(map, TString("HTTP"), SMakeUrlSchemeHandler<Ignore>()));

  std::string keys;
  for (const auto& [scheme, handler] : map)
    keys += scheme.ToUtf8String() + " ";
  // The keys come out sorted, with uppercase "HTTP" before the lowercase keys.
  EXPECT_EQ(keys, "HTTP http https mailto ");
  // A handler made from a plain function carries no context.
  EXPECT_EQ(map.at(TString("HTTP")).mContext, nullptr);
}

TEST(UrlSchemeHandlersTest, MessageModeTwoRecordsInsteadOfOpening) {
  FakeOpener opener;
  // In mode 2, both the invoker and the plain function go to the recorded list instead of the
  // opener.
  SSetMessageMode(2);
  SGetRecordedUrls().clear();
  EXPECT_FALSE(SCanOpenUrls());
  TUrlSchemeHandler handler = SMakeUrlSchemeHandler<SOpenUrl>();
  handler.mInvoker(nullptr, TString("https://a"));
  handler.mFunction(TString("mailto:b@c"));
  // The mode is reset before the ASSERT, so a failed assertion cannot leave mode 2 set for later
  // tests.
  SResetMessageMode();
  EXPECT_TRUE(SCanOpenUrls());

  ASSERT_EQ(SGetRecordedUrls().size(), 2u);
  EXPECT_EQ(SGetRecordedUrls()[0], TString("https://a"));
  EXPECT_EQ(SGetRecordedUrls()[1], TString("mailto:b@c"));
  EXPECT_EQ(opener.Received(), "");
}

} // namespace
