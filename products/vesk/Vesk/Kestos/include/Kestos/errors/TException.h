// TException: the framework's own exception. It carries a user-visible
// message made from a registered text and up to two parameters, and reports
// itself when it is built, by the process-wide report mode, so that an error
// reaches the log even when a caller catches and drops it.
// TExceptionReportSuppressor switches that report off for a scope.
//
// Thread-safety: an exception belongs to the thread that holds it (copies
// share their strings, whose counts are not atomic). The count of existing
// exceptions is atomic; the report mode and the repeat table are guarded by
// one process-wide lock, so exceptions may be built on any thread.
#pragma once

#include "Kestos/text/LocalizedText.h"
#include "Kestos/text/TString.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TBaseException {
public:
  virtual ~TBaseException() = default;
  virtual std::string GetMessageUtf8() const = 0;

protected:
  TBaseException() = default;
  TBaseException(const TBaseException&) = default;
  TBaseException& operator=(const TBaseException&) = default;
};

// What a new exception does with its message.
enum TExceptionReportMode : std::uint32_t {
  kReportNothing = 0,
  kReportFiltered = 1, // through the repeat filter, keyed by class and id
  kReportAll = 2,
};

class TException : public TBaseException {
public:
  // The message is the text with "$1" and "$2" replaced; the id is the
  // text's, or "OnTheFlyText". Never throws while building the message.
  TException(const TLocalizedText& text, const TString& p1 = kEmptyString,
             const TString& p2 = kEmptyString);
  // Silent, with empty text and id.
  TException();
  // Shares text and id; counts as one more exception.
  TException(const TException& other);
  TException& operator=(const TException& other) = default;
  ~TException() override;

  // A heap-allocated exception lives on the C runtime's heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

  std::string GetMessageUtf8() const override;

  TString GetText() const { return mText; }
  TString GetTextId() const { return mTextId; }
  bool IsSilent() const { return mSilent; }

  // Logs the message, with reports of exceptions built meanwhile off.
  void Log() const;
  // The same through the repeat filter under \p key.
  void LogFiltered(const TString& key) const;

  static std::uint32_t GetReportMode();

  // The message of an exception whose own message could not be built.
  static const TLocalizedText sErrorNotEnoughMemory;

private:
  void Report(const TLocalizedText& text) const;

  TString mText;
  TString mTextId;
  bool mSilent = false;
};

// True while any TException exists.
bool SExceptionExists();

// Sets the report mode to nothing for its life and restores the saved mode
// at the end. Moving it hands the restore on: only the last owner restores.
class TExceptionReportSuppressor {
public:
  TExceptionReportSuppressor();
  TExceptionReportSuppressor(TExceptionReportSuppressor&& other) noexcept;
  TExceptionReportSuppressor(const TExceptionReportSuppressor&) = delete;
  TExceptionReportSuppressor& operator=(const TExceptionReportSuppressor&) = delete;
  TExceptionReportSuppressor& operator=(TExceptionReportSuppressor&&) = delete;
  ~TExceptionReportSuppressor();

private:
  std::uint32_t mSavedMode;
  std::uint32_t mReleased = 0;
  std::uint32_t* mReportMode;
};
