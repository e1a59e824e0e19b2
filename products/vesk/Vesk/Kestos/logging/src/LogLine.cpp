//===- LogLine.cpp - One log statement ------------------------------------===//

#include "quorvan/logging/LogLine.h"

#include "quorvan/string/UnicodeConversion.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <iostream>
#include <locale>
#include <sstream>

namespace quorvan::logging {

// Holds the target logger, the level and the text gathered so far. The buffer keeps up to 500
// characters inline before it allocates.
struct LineRecord {
  LineRecord(std::shared_ptr<spdlog::logger> logger, int level)
      : logger(std::move(logger)), level(level) {}

  std::shared_ptr<spdlog::logger> logger;
  fmt::basic_memory_buffer<char, 500> buffer;
  int level;
};

void LineRecordDeleter::operator()(LineRecord* record) const noexcept {
  delete record;
}

LogLine::LogLine(std::shared_ptr<spdlog::logger> logger, int level)
    : mRecord(new LineRecord(std::move(logger), level)) {}

// The current line is sent before the other line's record is taken, so assigning over an open line
// keeps its text. The other line is left empty.
LogLine& LogLine::operator=(LogLine&& other) noexcept {
  if (this != &other) {
    end();
    mRecord = std::move(other.mRecord);
  }
  return *this;
}

void LogLine::append(std::string_view text) {
  mRecord->buffer.append(text.data(), text.data() + text.size());
}

void LogLine::end() noexcept {
  if (!mRecord)
    return;
  // The record is moved out first, so the line is empty afterwards and a second end() does
  // nothing.
  const std::unique_ptr<LineRecord, LineRecordDeleter> record = std::move(mRecord);
  // The text is copied so it can still be printed on std::clog if logging throws.
  const std::string text(record->buffer.data(), record->buffer.size());
  try {
    record->logger->log(spdlog::source_loc{}, static_cast<spdlog::level::level_enum>(record->level),
                        spdlog::string_view_t(text));
  } catch (const spdlog::spdlog_ex& e) {
    // Only spdlog_ex is caught here. The text is then printed without a trailing newline.
    std::clog << "Couldn't log: " << e.what() << std::endl;
    std::clog << "     [" << text << "]";
  }
}

struct LineAccess {
  template <class T> static void appendNumber(LogLine& line, T value) {
    // Formats with fmt "{}" straight into the buffer, so numbers bypass streams and locales.
    fmt::format_to(fmt::appender(line.mRecord->buffer), FMT_STRING("{}"), value);
  }
};

void detail::appendSigned(LogLine& line, long long value) {
  LineAccess::appendNumber(line, value);
}

void detail::appendUnsigned(LogLine& line, unsigned long long value) {
  LineAccess::appendNumber(line, value);
}

void detail::appendFloat(LogLine& line, float value) {
  LineAccess::appendNumber(line, value);
}

void detail::appendRadix(LogLine& line, const RadixNumber& number) {
  // The buffer is zeroed, so a base that formatRadixNumber rejects appends an empty string.
  char buffer[64] = {};
  formatRadixNumber(number, buffer, sizeof buffer);
  line.append(buffer);
}

void detail::appendFloatNumber(LogLine& line, const FloatNumber& number) {
  // Room for the widest "%.32f" of a double.
  char buffer[400] = {};
  // Zeroed for the same reason, so a rejected style appends nothing.
  formatFloatNumber(number, buffer, sizeof buffer);
  line.append(buffer);
}

void detail::appendUtf16(LogLine& line, std::u16string_view text) {
  const char16_t* position = text.data();
  const char16_t* const end = text.data() + text.size();
  while (position != end) {
    char piece[128];
    // Converts the text in pieces of at most 128 output bytes and appends each piece as it is
    // made.
    const auto [written, reached] = quorvan::string::convert_utf16_to_utf8(piece, position, end);
    line.append(std::string_view(piece, written));
    if (reached == position)
      break; // no progress cannot happen with 128 bytes; never spin
    position = reached;
  }
}

void detail::appendStreamed(LogLine& line, void (*write)(std::ostream&, const void*),
                            const void* value) {
  std::stringstream stream;
  // The classic locale keeps any global locale, such as one with digit grouping, out of streamed
  // values.
  stream.imbue(std::locale::classic());
  // The caller's writer gets the value as a void pointer and prints it onto the stream.
  write(stream, value);
  line.append(stream.str());
}

} // namespace quorvan::logging
