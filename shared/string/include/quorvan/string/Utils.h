//===- Utils.h - Concatenation of the framework's strings -------*- C++ -*-===//
//
// concat builds one string from several parts with a single allocation. Parts
// are strings of the framework's string type (anything with GetBuffer and
// GetLength) or narrow C strings, which must be ASCII: a non-ASCII byte is an
// assertion failure.
//
// Thread-safety: pure functions; the parts are only read.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_STRING_UTILS_H
#define QUORVAN_STRING_UTILS_H

#include "quorvan/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

class TString;

namespace quorvan::string {

template <typename CharT> bool is_ascii(const CharT* begin, const CharT* end) noexcept {
  for (; begin != end; ++begin)
    if (static_cast<std::make_unsigned_t<CharT>>(*begin) >= 0x80)
      return false;
  return true;
}

inline const char* data_ptr(const char* text) noexcept {
  return text;
}
template <typename S> auto data_ptr(const S& text) noexcept -> decltype(text.GetBuffer()) {
  return text.GetBuffer();
}

inline std::size_t string_length(const char* text) noexcept {
  return std::strlen(text);
}
template <typename S>
auto string_length(const S& text) noexcept -> decltype(text.GetLength(), std::size_t()) {
  return static_cast<std::size_t>(text.GetLength());
}

namespace detail {

template <typename StringT> class StringAppender {
public:
  explicit StringAppender(std::size_t total) {
    // The framework's strings hold at most a 32-bit byte size.
    constexpr std::size_t kMaxUnits = (std::numeric_limits<std::int32_t>::max() - 2) / 2;
    if (total > kMaxUnits)
      throw std::length_error("quorvan::string::concat: text too long");
    auto* units = mString.AllocateBuffer(static_cast<int>(2 * total + 2));
    units[total] = 0;
  }

  template <typename Part> void append(const Part& src) {
    using std::remove_pointer_t;
    const std::size_t length = string_length(src);
    QUORVAN_ASSERT(sizeof(remove_pointer_t<decltype(data_ptr(src))>) ==
                       sizeof(typename StringT::value_type) ||
                   is_ascii(data_ptr(src), data_ptr(src) + length));
    const auto* from = data_ptr(src);
    auto* to = mString.MakeUnique() + mLength;
    for (std::size_t i = 0; i != length; ++i)
      to[i] = static_cast<typename StringT::value_type>(from[i]);
    mLength += length;
  }

  StringT take() { return static_cast<StringT&&>(mString); }

private:
  std::uint64_t mLength = 0;
  StringT mString;
};

} // namespace detail

/// One new string holding the parts in order, sized once for all of them.
template <typename StringT = ::TString, typename... Parts> StringT concat(const Parts&... parts) {
  std::size_t total = 0;
  ((total += string_length(parts)), ...);
  detail::StringAppender<StringT> appender(total);
  (appender.append(parts), ...);
  return appender.take();
}

} // namespace quorvan::string

#endif // QUORVAN_STRING_UTILS_H
