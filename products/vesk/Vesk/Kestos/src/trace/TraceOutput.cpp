/*
 * Sends trace text to a file named by the "TraceLog" option, or to the fallback output on standard
 * error while no file is open. The file is opened lazily, on the first write after the options are
 * loaded, and only one open attempt is made until the test reset restores it. All state sits in
 * one process-wide TTraceOutput that is never freed: the name is read once under a mutex, and the
 * open stream is published through an atomic, so writers take no lock.
 */
#include "Kestos/trace/TraceOutput.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/trace/TraceFallbackOutput.h"
#include "trace/TraceOutputState.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>

namespace {

// mNoAttemptYet stays true until a writer claims the open attempt; mFile stays null when the name
// is empty or fopen fails, which sends every later write to the fallback.
struct TTraceOutput {
  std::mutex mNameMutex;
  bool mNameRead = false;
  std::string mName;
  std::atomic<bool> mNoAttemptYet{true};
  std::atomic<std::FILE*> mFile{nullptr};
};

// Never destroyed: the runtime still flushes the file through its buffer at
// exit, and late writers may still come by.
TTraceOutput& Output() {
  static TTraceOutput* const sOutput = new TTraceOutput;
  return *sOutput;
}

// Shared stream buffer, so a fully buffered file writes out every 256 bytes or on an explicit
// flush.
char sStreamBuffer[256];

constexpr std::size_t kStackFormatSize = 2000;

// Formats into a stack buffer, or into a heap buffer of the exact size when
// the text needs more.
class TTraceFormatBuffer {
public:
  // vsnprintf consumes the argument list, so a copy is kept for the second pass; a 2500-character
  // text gives length 2500, at least 2000, so a 2501-byte heap buffer is formatted from the copy.
  TTraceFormatBuffer(const char* format, va_list arguments) {
    va_list retry;
    va_copy(retry, arguments);
    const int length = std::vsnprintf(mStack, sizeof mStack, format, arguments);
    // A negative length means a formatting error, and the text becomes empty.
    if (length < 0) {
      mStack[0] = '\0';
    } else if (static_cast<std::size_t>(length) >= sizeof mStack) {
      mHeap = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
      std::vsnprintf(mHeap.get(), static_cast<std::size_t>(length) + 1, format, retry);
    }
    va_end(retry);
  }
  const char* Text() const { return mHeap ? mHeap.get() : mStack; }

private:
  char mStack[kStackFormatSize];
  std::unique_ptr<char[]> mHeap;
};

} // namespace

// The option is read only once, even when its value is empty; the returned reference stays valid
// because the state is never destroyed.
const std::string& STraceFileName() {
  TTraceOutput& output = Output();
  const std::lock_guard<std::mutex> lock(output.mNameMutex);
  if (!output.mNameRead) {
    output.mName = LOptionsHelper::OptionValue("TraceLog");
    output.mNameRead = true;
  }
  return output.mName;
}

void SInitTraceFileName() {
  STraceFileName();
}

std::FILE* SOpenTraceFile(const std::string& name) {
  // A leading '+' means append: "+C:\\logs\\t.txt" opens "C:/logs/t.txt" with mode "a", anything
  // else truncates with "w".
  const bool append = !name.empty() && name[0] == '+';
  std::string file = append ? name.substr(1) : name;
  std::replace(file.begin(), file.end(), '\\', '/');
  std::FILE* stream = std::fopen(file.c_str(), append ? "a" : "w");
  if (!stream)
    return nullptr;
  // setvbuf must come before any other output on the stream, so it precedes the banner.
  std::setvbuf(stream, sStreamBuffer, _IOFBF, sizeof sStreamBuffer);
  std::fputs("\n### Debugging started ###\n\n", stream);
  std::fflush(stream);
  return stream;
}

std::FILE* STryOpenTraceFile() {
  TTraceOutput& output = Output();
  // Writes before the options are loaded must not use up the one attempt.
  if (output.mNoAttemptYet.load(std::memory_order_acquire) && LOptionsHelper::IsLoaded() &&
      output.mNoAttemptYet.exchange(false)) {
    // Only the thread that won the exchange gets here; a thread racing it may still load a null
    // mFile and send that write to the fallback.
    const std::string& name = STraceFileName();
    if (!name.empty())
      output.mFile.store(SOpenTraceFile(name), std::memory_order_release);
  }
  return output.mFile.load(std::memory_order_acquire);
}

std::FILE* STraceStream() {
  return STryOpenTraceFile();
}

void STraceWrite(const char* text, bool flush) {
  std::FILE* stream = STryOpenTraceFile();
  if (!stream) {
    STraceFallbackOutput(text, flush);
    return;
  }
  if (text)
    std::fputs(text, stream);
  if (flush)
    std::fflush(stream);
}

// Each of the two writes flushes, so the text is out even if the newline is not.
void STraceWriteLine(const char* text) {
  STraceWrite(text, true);
  STraceWrite("\n", true);
}

// Only the final newline flushes, so the four pieces leave as one buffered line.
void STraceWriteNamedLine(const char* prefix, const char* text) {
  STraceWrite(prefix, false);
  STraceWrite(": ", false);
  STraceWrite(text, false);
  STraceWrite("\n", true);
}

void STracePrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The buffer is filled before va_end, as the argument list is read only during construction.
  const TTraceFormatBuffer buffer(format, arguments);
  va_end(arguments);
  STraceWrite(buffer.Text(), false);
  STraceWrite("\n", true);
}

// The file is closed before the name is cleared, and mNoAttemptYet is set last so the next write
// makes a fresh attempt.
void SResetTraceOutputForTesting() {
  TTraceOutput& output = Output();
  if (std::FILE* file = output.mFile.exchange(nullptr))
    std::fclose(file);
  const std::lock_guard<std::mutex> lock(output.mNameMutex);
  output.mNameRead = false;
  output.mName.clear();
  output.mNoAttemptYet = true;
}
