//===- UnicodeConversion.h - UTF-8 / UTF-16 / UTF-32 conversion -*- C++ -*-===//
//
// Converts text between UTF-8 (char), UTF-16 (char16_t) and UTF-32 (char32_t)
// in all six directions. Malformed input is never reported: every unit that
// cannot be converted becomes U+FFFD in the output.
//
// Two layers: step functions that convert as much as fits into an output range
// and say why they stopped, and over them growing conversions into standard
// strings and fixed-buffer conversions that allocate nothing.
//
// Thread-safety: every function is reentrant and may run on any thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_STRING_UNICODECONVERSION_H
#define QUORVAN_STRING_UNICODECONVERSION_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quorvan::string {

/// Why a step stopped.
enum class ConvertResult : int {
  ok = 0,               ///< The whole input was converted.
  source_exhausted = 1, ///< The input ends inside a multi-unit sequence.
  target_exhausted = 2, ///< The next code point does not fit the output.
  source_illegal = 3,   ///< The unit at the input position is malformed.
};

//===----------------------------------------------------------------------===//
// Growing conversions. None throws on malformed input; std::bad_alloc or
// std::length_error when the output cannot be allocated.
//===----------------------------------------------------------------------===//

/// UTF-16 to UTF-8.
std::string to_utf8(std::u16string_view text);
std::string to_utf8(const char16_t* begin, const char16_t* end);

/// UTF-32 to UTF-8.
std::string to_utf8(std::u32string_view text);

/// UTF-8 to UTF-16. A null C string converts as empty.
std::u16string to_utf16(const char* c_string);
std::u16string to_utf16(std::string_view text);
std::u16string to_utf16(const std::string& text);
std::u16string to_utf16(const char* begin, const char* end);

/// UTF-32 to UTF-16.
std::u16string to_utf16(const char32_t* begin, const char32_t* end);

/// UTF-16 "conversion": a copy of the input's length in which every unit
/// after the first NUL is NUL as well.
std::u16string to_utf16(const char16_t* begin, const char16_t* end);
std::u16string to_utf16(const std::u16string& text);

/// UTF-8 to UTF-32 (a std::string converts through the view).
std::u32string to_utf32(std::string_view text);

/// UTF-16 to UTF-32.
std::u32string to_utf32(const char16_t* begin, const char16_t* end);

//===----------------------------------------------------------------------===//
// Fixed-buffer conversions. Each returns {units written before the NUL,
// input position reached}; call again from that position until it is `end`.
//===----------------------------------------------------------------------===//

/// Decodes at most two code points into \p buffer, then a NUL.
std::pair<std::size_t, const char*> convert_utf8_to_utf32(char32_t (&buffer)[3], const char* begin,
                                                          const char* end);

/// Encodes at most 127 bytes into \p buffer, then a NUL. Never splits a
/// code point across calls.
std::pair<std::size_t, const char16_t*>
convert_utf16_to_utf8(char (&buffer)[128], const char16_t* begin, const char16_t* end);

//===----------------------------------------------------------------------===//
// Conversions into a caller's buffer by the rules of the growing conversions
// (same output, nothing allocated, no NUL added). Each converts the whole
// input and returns the units written, or `no_room` when they do not fit
// [out, out_end); the buffer's contents are then unspecified.
//===----------------------------------------------------------------------===//

inline constexpr std::size_t no_room = static_cast<std::size_t>(-1);

/// UTF-8 to UTF-16; never more units than input bytes.
std::size_t convert_into(const char* begin, const char* end, char16_t* out, char16_t* out_end);

/// UTF-16 to UTF-8; at most three bytes per input unit.
std::size_t convert_into(const char16_t* begin, const char16_t* end, char* out, char* out_end);

/// True if \p text is well-formed UTF-8 throughout (NUL bytes included;
/// surrogate code points, overlong forms and cut-off sequences are not).
bool is_valid_utf8(std::string_view text);

namespace detail {

// Step functions: convert from `in` up to `in_end` into `out` up to `out_end`.
// Both positions are left on a unit boundary: after ok `in` is `in_end`,
// otherwise it is the first unit of the sequence that was not converted.

ConvertResult utf8_to_utf32_step(const char*& in, const char* in_end, char32_t*& out,
                                 char32_t* out_end);
ConvertResult utf8_to_utf16_step(const char*& in, const char* in_end, char16_t*& out,
                                 char16_t* out_end);
ConvertResult utf16_to_utf8_step(const char16_t*& in, const char16_t* in_end, char*& out,
                                 char* out_end);
ConvertResult utf16_to_utf32_step(const char16_t*& in, const char16_t* in_end, char32_t*& out,
                                  char32_t* out_end);
ConvertResult utf32_to_utf8_step(const char32_t*& in, const char32_t* in_end, char*& out,
                                 char* out_end);
ConvertResult utf32_to_utf16_step(const char32_t*& in, const char32_t* in_end, char16_t*& out,
                                  char16_t* out_end);

/// True if the \p length bytes at \p lead form one well-formed UTF-8
/// sequence. The caller guarantees that \p length bytes are readable when
/// \p length is 1 to 4.
bool is_legal_utf8(const char* lead, std::size_t length);

} // namespace detail

} // namespace quorvan::string

#endif // QUORVAN_STRING_UNICODECONVERSION_H
