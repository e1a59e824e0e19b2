//===- CaseMapping.cpp - Locale-free case mapping -------------------------===//

#include "quorvan/string/CaseMapping.h"

#include "quorvan/string/UnicodeConversion.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvan::string {

namespace {

#include "CaseMappingTables.inc"

// Two-stage lookup: stage1 gives a block number for each block of code points below limit, stage2
// gives each code point in that block an index into deltas, and the delta is added to the code
// point.
struct CaseTable {
  char32_t limit;
  std::span<const std::uint8_t> stage1;
  std::span<const std::uint8_t> stage2;
  std::span<const std::int32_t> deltas;
};

constexpr CaseTable kLower{kLowerLimit, kLowerStage1, kLowerStage2, kLowerDeltas};
constexpr CaseTable kUpper{kUpperLimit, kUpperStage1, kUpperStage2, kUpperDeltas};

// Every index stays inside its table, so lookUp needs no checks but the limit.
constexpr bool isConsistent(const CaseTable& table) {
  if (table.stage1.size() << kCaseBlockShift != table.limit ||
      table.stage2.size() % (std::size_t{1} << kCaseBlockShift) != 0)
    return false;
  for (std::uint8_t block : table.stage1)
    if (std::size_t{block} << kCaseBlockShift >= table.stage2.size())
      return false;
  for (std::uint8_t delta : table.stage2)
    if (delta >= table.deltas.size())
      return false;
  return true;
}
// Checked at compile time, so lookUp needs no bounds checks beyond the limit test.
static_assert(isConsistent(kLower) && isConsistent(kUpper));

char32_t lookUp(const CaseTable& table, char32_t c) noexcept {
  // Code points at or above the limit have no mapping and come back unchanged.
  if (c >= table.limit)
    return c;
  constexpr char32_t kMask = (char32_t{1} << kCaseBlockShift) - 1;
  std::size_t block = table.stage1[c >> kCaseBlockShift];
  std::uint8_t delta = table.stage2[(block << kCaseBlockShift) | (c & kMask)];
  // The delta is signed, so one table can move code points up or down.
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + table.deltas[delta]);
}

} // namespace

char32_t to_upper(char32_t c) noexcept {
  return lookUp(kUpper, c);
}

char32_t to_lower(char32_t c) noexcept {
  return lookUp(kLower, c);
}

// Maps each code point separately, so the text keeps its length.
std::u32string to_lower(std::u32string text) noexcept {
  for (char32_t& c : text)
    c = to_lower(c);
  return text;
}

std::string to_lower(std::string_view utf8) {
  // Ill-formed UTF-8 comes back with U+FFFD in place of the bad bytes.
  return to_utf8(to_lower(to_utf32(utf8)));
}

} // namespace quorvan::string
