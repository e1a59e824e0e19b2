/*
 * Implements TException and the exception report state. Every constructor raises a live-exception
 * count that SExceptionExists reads, and the constructor taking text formats the message and
 * reports it according to the shared report mode. Reports and mode changes go through one
 * recursive lock, and logging runs inside a TQuietScope with the mode set to nothing, so
 * exceptions built during logging report nothing. TExceptionReportSuppressor holds the mode at
 * nothing for its lifetime and restores it when destroyed.
 */
#include "Kestos/errors/TException.h"

#include "Kestos/errors/ExceptionReport.h"
#include "Kestos/text/FormatString.h"
#include "errors/ExceptionReportState.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constinit std::atomic<std::int32_t> sExistingExceptions{0};

} // namespace

namespace NExceptionReport {

// Never destroyed: exceptions may still be built by the destructors of
// other static objects.
TState& SState() {
  static TState* const sState = new TState;
  return *sState;
}

// Relies on mGuard being declared before mSavedMode, so the lock is held before the mode is read.
TQuietScope::TQuietScope() : mGuard(SState().mLock), mSavedMode(SState().mReportMode) {
  SState().mReportMode = kReportNothing;
}

TQuietScope::~TQuietScope() {
  // Runs before mGuard is destroyed, so the mode is written back while the lock is still held.
  SState().mReportMode = mSavedMode;
}

void SSetReportModeForTesting(std::uint32_t mode) {
  const std::lock_guard<std::recursive_mutex> guard(SState().mLock);
  SState().mReportMode = mode;
}

} // namespace NExceptionReport

const TLocalizedText TException::sErrorNotEnoughMemory("TException", "sErrorNotEnoughMemory");

TException::TException(const TLocalizedText& text, const TString& p1, const TString& p2) {
  ++sExistingExceptions;
  try {
    mTextId = text.GetTextId();
    mText = SReplaceParameters(text.GetText(), p1, p2);
  } catch (...) {
    mText = sErrorNotEnoughMemory.GetText();
  }
  Report(text);
}

// Exceptions built without text are silent: nothing is reported.
TException::TException() : mSilent(true) {
  ++sExistingExceptions;
}

TException::TException(const TException& other)
    : TBaseException(other), mText(other.mText), mTextId(other.mTextId), mSilent(other.mSilent) {
  ++sExistingExceptions;
}

TException::~TException() {
  --sExistingExceptions;
}

// Allocates with malloc; a failure throws bad_alloc.
void* TException::operator new(std::size_t size) {
  if (void* block = std::malloc(size))
    return block;
  throw std::bad_alloc();
}

void TException::operator delete(void* block) noexcept {
  std::free(block);
}

std::string TException::GetMessageUtf8() const {
  return mText.ToUtf8String();
}

void TException::Log() const {
  const NExceptionReport::TQuietScope quiet;
  SLogException(mText);
}

void TException::LogFiltered(const TString& key) const {
  const NExceptionReport::TQuietScope quiet;
  SLogWithRepeatFilter(mText, key);
}

std::uint32_t TException::GetReportMode() {
  NExceptionReport::TState& state = NExceptionReport::SState();
  const std::lock_guard<std::recursive_mutex> guard(state.mLock);
  return state.mReportMode;
}

void TException::Report(const TLocalizedText& text) const {
  NExceptionReport::TState& state = NExceptionReport::SState();
  // Held across the whole report, so that another thread never sees the
  // mode that only silences exceptions built by the logging itself.
  const std::lock_guard<std::recursive_mutex> guard(state.mLock);
  try {
    if (state.mReportMode == kReportFiltered) {
      const TString key =
          SFormat(TFormatString("$1::$2") << text.GetClassName() << text.GetTextId());
      const NExceptionReport::TQuietScope quiet;
      SLogWithRepeatFilter(mText, key);
    } else if (state.mReportMode == kReportAll) {
      const NExceptionReport::TQuietScope quiet;
      SLogException(mText);
    }
  } catch (...) {
    // A report that fails must not replace the exception being built.
  }
}

bool SExceptionExists() {
  return sExistingExceptions.load() > 0;
}

TExceptionReportSuppressor::TExceptionReportSuppressor()
    : mReportMode(&NExceptionReport::SState().mReportMode) {
  const std::lock_guard<std::recursive_mutex> guard(NExceptionReport::SState().mLock);
  mSavedMode = *mReportMode;
  *mReportMode = kReportNothing;
}

TExceptionReportSuppressor::TExceptionReportSuppressor(TExceptionReportSuppressor&& other) noexcept
    : mSavedMode(other.mSavedMode), mReleased(other.mReleased), mReportMode(other.mReportMode) {
  // The moved-from suppressor is marked released, so only the new one restores the mode.
  other.mReleased = 1;
}

TExceptionReportSuppressor::~TExceptionReportSuppressor() {
  if (mReleased)
    return;
  const std::lock_guard<std::recursive_mutex> guard(NExceptionReport::SState().mLock);
  *mReportMode = mSavedMode;
}
