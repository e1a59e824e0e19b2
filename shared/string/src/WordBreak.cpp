//===- WordBreak.cpp - Word boundaries between two code points ------------===//

#include "quorvan/string/WordBreak.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvan::string {

namespace {

#include "WordBreakTables.inc"

constexpr std::span<const std::uint8_t> kStage1 = kWordStage1;
constexpr std::span<const std::uint8_t> kStage2 = kWordStage2;
constexpr std::size_t kBlockSize = std::size_t{1} << kWordBlockShift;

// Every index stays inside the table, so classByte needs no checks but the
// limit.
constexpr bool isConsistent() {
  // Stage 1 must cover exactly the code points below kWordLimit with one entry per block, and
  // stage 2 must hold whole blocks.
  if (kStage1.size() * kBlockSize != kWordLimit || kStage2.size() % kBlockSize != 0)
    return false;
  for (std::uint8_t block : kStage1)
    if (block * kBlockSize >= kStage2.size())
      return false;
  for (std::uint8_t byte : kStage2)
    if ((byte & ~kPictographicFlag) >= kWordClassCount)
      return false;
  return true;
}
static_assert(isConsistent());
// Each class number is below 16, so it gets its own bit in the 16-bit ClassSet, and the
// pictographic flag is a bit above every class.
static_assert(kWordClassCount <= 16 && kPictographicFlag == 16);

// The high bits of c pick a block number from stage 1, and the low kWordBlockShift bits pick the
// byte within that block of stage 2. Code points from kWordLimit up are kOther, without the
// pictographic flag.
std::uint8_t classByte(char32_t c) noexcept {
  if (c >= kWordLimit)
    return kOther;
  std::size_t block = kStage1[c >> kWordBlockShift];
  return kStage2[block * kBlockSize + (c & (kBlockSize - 1))];
}

// One bit per WordClass, so that the rules test sets of classes at once.
using ClassSet = std::uint16_t;

constexpr ClassSet bit(WordClass cls) {
  return ClassSet(1u << cls);
}

// The pictographic flag is masked off so that the byte is a bare class number.
ClassSet classSet(std::uint8_t byte) noexcept {
  return bit(WordClass(byte & ~kPictographicFlag));
}

bool isIn(char32_t c, ClassSet set) noexcept {
  return (classSet(classByte(c)) & set) != 0;
}

constexpr ClassSet kAHLetter = bit(kALetter) | bit(kHebrewLetter);
constexpr ClassSet kLineEnd = bit(kLF) | bit(kNewline);
constexpr ClassSet kIgnored = bit(kZWJ) | bit(kExtend) | bit(kFormat);
constexpr ClassSet kJoinsExtendNumLet = kAHLetter | bit(kNumeric) | bit(kKatakana);

} // namespace

// Rules run in order, the first match decides, and only these two code points are seen. CR before
// LF is the one line-end pair held together. Any other pair after a line end, or before CR, LF or
// Newline, breaks, and this test precedes the Extend/Format/ZWJ rule so that a mark after a
// newline still breaks.
bool is_word_boundary(char32_t before, char32_t after) noexcept {
  const std::uint8_t byteA = classByte(before);
  const std::uint8_t byteB = classByte(after);
  const ClassSet a = classSet(byteA);
  const ClassSet b = classSet(byteB);
  const auto both = [a, b](ClassSet set) { return (a & set) != 0 && (b & set) != 0; };

  if (a & bit(kCR))
    return !(b & bit(kLF));
  if ((a & kLineEnd) || (b & (bit(kCR) | kLineEnd)))
    return true;
  // The flag is read from the raw byte because classSet drops it.
  if ((a & bit(kZWJ)) && (byteB & kPictographicFlag))
    return false;
  if (both(bit(kWSegSpace)))
    return false;
  if (b & kIgnored)
    return false;
  if (both(kAHLetter))
    return false;
  if ((a & bit(kHebrewLetter)) && (b & bit(kSingleQuote)))
    return false;
  if (both(bit(kNumeric)) || both(bit(kKatakana)))
    return false;
  // ExtendNumLet attaches after letters, digits, Katakana or itself, and before letters, digits or
  // Katakana. A letter next to a digit falls through to a break.
  if ((a & (kJoinsExtendNumLet | bit(kExtendNumLet))) && (b & bit(kExtendNumLet)))
    return false;
  if ((a & bit(kExtendNumLet)) && (b & kJoinsExtendNumLet))
    return false;
  // Regional indicators are not paired off two by two: the pair alone
  // cannot tell where a flag starts.
  if (both(bit(kRegionalIndicator)))
    return false;
  return true;
}

bool is_aletter(char32_t c) noexcept {
  return isIn(c, bit(kALetter));
}
bool is_hebrew_letter(char32_t c) noexcept {
  return isIn(c, bit(kHebrewLetter));
}
bool is_ahletter(char32_t c) noexcept {
  return isIn(c, kAHLetter);
}
bool is_numeric(char32_t c) noexcept {
  return isIn(c, bit(kNumeric));
}
bool is_katakana(char32_t c) noexcept {
  return isIn(c, bit(kKatakana));
}
bool is_extend_num_let(char32_t c) noexcept {
  return isIn(c, bit(kExtendNumLet));
}
bool is_wseg_space(char32_t c) noexcept {
  return isIn(c, bit(kWSegSpace));
}
bool is_extend(char32_t c) noexcept {
  return isIn(c, bit(kExtend));
}
bool is_format(char32_t c) noexcept {
  return isIn(c, bit(kFormat));
}
bool is_newline(char32_t c) noexcept {
  return isIn(c, bit(kNewline));
}
bool is_cr(char32_t c) noexcept {
  return isIn(c, bit(kCR));
}
bool is_lf(char32_t c) noexcept {
  return isIn(c, bit(kLF));
}
bool is_single_quote(char32_t c) noexcept {
  return isIn(c, bit(kSingleQuote));
}
bool is_regional_indicator(char32_t c) noexcept {
  return isIn(c, bit(kRegionalIndicator));
}
// The flag is read rather than the class, so a code point of any class can be pictographic.
bool is_extended_pictographic(char32_t c) noexcept {
  return (classByte(c) & kPictographicFlag) != 0;
}

} // namespace quorvan::string
