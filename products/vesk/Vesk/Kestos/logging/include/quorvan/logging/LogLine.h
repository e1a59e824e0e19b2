//===- LogLine.h - One log statement ----------------------------*- C++ -*-===//
//
// A log line is opened for a level and a channel (LineFactory.h), filled with
// `<<` and written to the channel's logger when it ends. A line that nobody
// wants comes back disabled: it owns nothing, and every `<<` on it and its
// end are one inline test that formats nothing and calls nothing.
//
// Thread-safety: a line belongs to the thread that opened it. Lines of
// different threads are written whole, never mixed.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_LOGLINE_H
#define QUORVAN_LOGGING_LOGLINE_H

#include "quorvan/logging/Level.h"
#include "quorvan/logging/LogNumbers.h"

#include <concepts>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace spdlog {
class logger;
}

namespace quorvan::filesystem {
class path;
}

class TString;

namespace quorvan::logging {

struct LineRecord;
struct LineAccess;

struct LineRecordDeleter {
  void operator()(LineRecord* record) const noexcept;
};

class LogLine {
public:
  /// A disabled line.
  LogLine() noexcept = default;
  /// An enabled line on \p logger (not null) at \p level (spdlog numbering).
  LogLine(std::shared_ptr<spdlog::logger> logger, int level);
  LogLine(LogLine&& other) noexcept = default;
  /// Ends the line held so far (writing it), then takes over \p other's.
  LogLine& operator=(LogLine&& other) noexcept;
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  /// Writes the collected text to the logger at the line's level.
  ~LogLine() {
    if (mRecord)
      end();
  }

  // A record is only ever made with a logger, so owning one means enabled.
  bool isEnabled() const noexcept { return mRecord != nullptr; }

  /// Appends raw text; only for enabled lines.
  void append(std::string_view text);

private:
  friend struct LineAccess;
  void end() noexcept;

  std::unique_ptr<LineRecord, LineRecordDeleter> mRecord;
};

namespace detail {

// The formatting behind the operators below; each takes an enabled line.
void appendSigned(LogLine& line, long long value);
void appendUnsigned(LogLine& line, unsigned long long value);
void appendFloat(LogLine& line, float value);
void appendRadix(LogLine& line, const RadixNumber& number);
void appendFloatNumber(LogLine& line, const FloatNumber& number);
void appendUtf16(LogLine& line, std::u16string_view text);

} // namespace detail

inline LogLine& operator<<(LogLine& line, const std::string& text) {
  if (line.isEnabled())
    line.append(text);
  return line;
}
inline LogLine& operator<<(LogLine& line, std::string_view text) {
  if (line.isEnabled())
    line.append(text);
  return line;
}
/// A null pointer appends "(null)".
inline LogLine& operator<<(LogLine& line, const char* text) {
  if (line.isEnabled())
    line.append(text ? std::string_view(text) : std::string_view("(null)"));
  return line;
}

// Decimal, as fmt's "{}" gives it; a float in the shortest form that reads
// back as the same value.
inline LogLine& operator<<(LogLine& line, int value) {
  if (line.isEnabled())
    detail::appendSigned(line, value);
  return line;
}
inline LogLine& operator<<(LogLine& line, unsigned int value) {
  if (line.isEnabled())
    detail::appendUnsigned(line, value);
  return line;
}
inline LogLine& operator<<(LogLine& line, long value) {
  if (line.isEnabled())
    detail::appendSigned(line, value);
  return line;
}
inline LogLine& operator<<(LogLine& line, unsigned long value) {
  if (line.isEnabled())
    detail::appendUnsigned(line, value);
  return line;
}
inline LogLine& operator<<(LogLine& line, long long value) {
  if (line.isEnabled())
    detail::appendSigned(line, value);
  return line;
}
inline LogLine& operator<<(LogLine& line, unsigned long long value) {
  if (line.isEnabled())
    detail::appendUnsigned(line, value);
  return line;
}
inline LogLine& operator<<(LogLine& line, float value) {
  if (line.isEnabled())
    detail::appendFloat(line, value);
  return line;
}

inline LogLine& operator<<(LogLine& line, const RadixNumber& number) {
  if (line.isEnabled())
    detail::appendRadix(line, number);
  return line;
}
inline LogLine& operator<<(LogLine& line, const FloatNumber& number) {
  if (line.isEnabled())
    detail::appendFloatNumber(line, number);
  return line;
}

/// UTF-16 text as UTF-8; an invalid or unpaired unit becomes U+FFFD.
inline LogLine& operator<<(LogLine& line, std::u16string_view text) {
  if (line.isEnabled())
    detail::appendUtf16(line, text);
  return line;
}

namespace detail {

void appendPath(LogLine& line, const quorvan::filesystem::path& path);
void appendTString(LogLine& line, const TString& text);

void appendStreamed(LogLine& line, void (*write)(std::ostream&, const void*), const void* value);

// Paths and TStrings convert implicitly from text; their operators take
// exactly their type, so that text never becomes one by accident.
template <class T, class Exact>
concept Exactly = std::same_as<std::remove_cv_t<T>, Exact>;

template <class T>
concept Streamable = !Exactly<T, quorvan::filesystem::path> && !Exactly<T, TString> &&
                     !std::is_convertible_v<const T&, std::string_view> &&
                     !std::is_convertible_v<const T&, std::u16string_view> &&
                     requires(std::ostream & os, const T& value) {
  os << value;
};

} // namespace detail

/// Any other value with a stream output operator: the text a stringstream
/// with classic formatting gives. The line's type is a template parameter
/// checked first, so that stream insertion never looks at this operator's
/// own constraint.
template <class L, class T>
requires std::same_as<L, LogLine> && detail::Streamable<T> LogLine& operator<<(L& line,
                                                                               const T& value) {
  if (line.isEnabled())
    detail::appendStreamed(
        line, [](std::ostream& os, const void* v) { os << *static_cast<const T*>(v); }, &value);
  return line;
}

/// The path as quorvan::filesystem::escape_path shows it, between double
/// quotes, with '"' and '&' inside it preceded by '&'.
template <class L, class P>
requires std::same_as<L, LogLine> && detail::Exactly<P, quorvan::filesystem::path> LogLine&
operator<<(L& line, const P& path) {
  if (line.isEnabled())
    detail::appendPath(line, path);
  return line;
}

/// Lets a statement fill a line it has just opened:
/// `openDefaultLine(Level::info) << "text";`.
template <class L, class T>
requires std::same_as<L, LogLine> && requires(LogLine& line, T&& value) {
  { line << std::forward<T>(value) } -> std::same_as<LogLine&>;
}
LogLine& operator<<(L&& line, T&& value) {
  return line << std::forward<T>(value);
}

} // namespace quorvan::logging

/// The string as UTF-8, converted in 128-byte pieces without a heap buffer.
template <class L, class S>
requires std::same_as<L, quorvan::logging::LogLine> && quorvan::logging::detail::Exactly<S, TString>
    quorvan::logging::LogLine& operator<<(L& line, const S& text) {
  if (line.isEnabled())
    quorvan::logging::detail::appendTString(line, text);
  return line;
}

#endif // QUORVAN_LOGGING_LOGLINE_H
