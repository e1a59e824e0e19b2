// Generates shared/string/src/WordBreakTables.inc, the word-break character
// classes of quorvan::string, from ICU restricted to Unicode 12.1.
// A development tool only; the normal build does not compile it. Run from the
// repository root:
//
//   g++ -std=c++20 -O2 -o /tmp/generate_word_break_tables
//   build_system_extensions/generators/generate_word_break_tables.cpp $(pkg-config --cflags --libs
//   icu-uc) && /tmp/generate_word_break_tables shared/string/src/WordBreakTables.inc
//
// The classes:
//   Word_Break values of code points assigned in Unicode 12.1 or earlier;
//     characters of later versions belong to no class, and the characters
//     that joined ALetter after 12.1 are taken out of it again;
//   Extended_Pictographic of every code point, reserved ones included; the
//     block U+1FB00..U+1FBFF, reserved and pictographic in 12.1, is added
//     back.
// The tool checks the result against the known class counts and member
// lists and writes nothing on mismatch.

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char32_t kCodeSpace = 0x110000;
constexpr unsigned kBlockShift = 7;
constexpr unsigned kBlockSize = 1u << kBlockShift;

// The class numbers of the table; the names are emitted as the enum.
enum Class : std::uint8_t {
  Other,
  CR,
  LF,
  Newline,
  ZWJ,
  WSegSpace,
  Extend,
  Format,
  ALetter,
  HebrewLetter,
  SingleQuote,
  Numeric,
  Katakana,
  ExtendNumLet,
  RegionalIndicator,
  kClassCount
};
constexpr std::array<const char*, kClassCount> kClassNames = {
    "Other",       "CR",      "LF",       "Newline",      "ZWJ",
    "WSegSpace",   "Extend",  "Format",   "ALetter",      "HebrewLetter",
    "SingleQuote", "Numeric", "Katakana", "ExtendNumLet", "RegionalIndicator"};
constexpr std::uint8_t kPictographic = 0x10;
static_assert(kClassCount <= kPictographic);

using Ranges = std::initializer_list<std::pair<char32_t, char32_t>>;

// Modifier tone letters and two Armenian marks became ALetter after 12.1.
constexpr Ranges kLaterALetter = {{0x2E5, 0x2EB}, {0x55A, 0x55A}, {0x58A, 0x58A}, {0xA708, 0xA716}};
// Symbols for Legacy Computing (Unicode 13) was reserved pictographic space.
constexpr char32_t kLegacyComputingFirst = 0x1FB00;
constexpr char32_t kLegacyComputingLast = 0x1FBFF;

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "generate_word_break_tables: " << message << '\n';
  std::exit(1);
}

std::string hex(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

bool inRanges(char32_t c, Ranges ranges) {
  for (auto [first, last] : ranges)
    if (c >= first && c <= last)
      return true;
  return false;
}

bool assignedBy121(char32_t c) {
  UVersionInfo age;
  u_charAge(static_cast<UChar32>(c), age);
  if (age[0] == 0 && age[1] == 0)
    return false; // unassigned
  return age[0] < 12 || (age[0] == 12 && age[1] <= 1);
}

Class classOf(int wordBreak) {
  switch (wordBreak) {
  case U_WB_CR:
    return CR;
  case U_WB_LF:
    return LF;
  case U_WB_NEWLINE:
    return Newline;
  case U_WB_ZWJ:
    return ZWJ;
  case U_WB_WSEGSPACE:
    return WSegSpace;
  case U_WB_EXTEND:
    return Extend;
  case U_WB_FORMAT:
    return Format;
  case U_WB_ALETTER:
    return ALetter;
  case U_WB_HEBREW_LETTER:
    return HebrewLetter;
  case U_WB_SINGLE_QUOTE:
    return SingleQuote;
  case U_WB_NUMERIC:
    return Numeric;
  case U_WB_KATAKANA:
    return Katakana;
  case U_WB_EXTENDNUMLET:
    return ExtendNumLet;
  case U_WB_REGIONAL_INDICATOR:
    return RegionalIndicator;
  default:
    return Other; // MidLetter, MidNum, ... play no part in the rules
  }
}

Class classify(char32_t c) {
  if (!assignedBy121(c))
    return Other;
  Class cls = classOf(u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_WORD_BREAK));
  if (cls == ALetter && inRanges(c, kLaterALetter))
    return Other;
  return cls;
}

bool isPictographic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC) ||
         (c >= kLegacyComputingFirst && c <= kLegacyComputingLast);
}

using Table = std::vector<std::uint8_t>;

Table buildClasses() {
  Table table(kCodeSpace);
  for (char32_t c = 0; c < kCodeSpace; ++c)
    table[c] = classify(c) | (isPictographic(c) ? kPictographic : 0);
  return table;
}

//===----------------------------------------------------------------------===//
// Checks
//===----------------------------------------------------------------------===//

using Predicate = std::function<bool(char32_t)>;

void expectMembers(const Table& table, Class cls, const Predicate& members) {
  for (char32_t c = 0; c < kCodeSpace; ++c)
    if (((table[c] & ~kPictographic) == cls) != members(c))
      fail(std::string(kClassNames[cls]) + (members(c) ? " lacks " : " has ") + hex(c));
}

void expectRanges(const Table& table, Class cls, Ranges ranges) {
  expectMembers(table, cls, [ranges](char32_t c) { return inRanges(c, ranges); });
}

std::uint8_t generalCategory(char32_t c) {
  return static_cast<std::uint8_t>(u_charType(static_cast<UChar32>(c)));
}

bool isMark(char32_t c) {
  auto gc = generalCategory(c);
  return gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK || gc == U_COMBINING_SPACING_MARK;
}

void checkMembers(const Table& table) {
  expectRanges(table, CR, {{0x0D, 0x0D}});
  expectRanges(table, LF, {{0x0A, 0x0A}});
  expectRanges(table, Newline, {{0x0B, 0x0C}, {0x85, 0x85}, {0x2028, 0x2029}});
  expectRanges(table, ZWJ, {{0x200D, 0x200D}});
  expectRanges(table, WSegSpace,
               {{0x20, 0x20},
                {0x1680, 0x1680},
                {0x2000, 0x2006},
                {0x2008, 0x200A},
                {0x205F, 0x205F},
                {0x3000, 0x3000}});
  expectMembers(table, Extend, [](char32_t c) {
    return (assignedBy121(c) && isMark(c)) ||
           inRanges(c,
                    {{0x200C, 0x200C}, {0xFF9E, 0xFF9F}, {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}});
  });
  expectRanges(table, Format,
               {{0xAD, 0xAD},
                {0x600, 0x605},
                {0x61C, 0x61C},
                {0x6DD, 0x6DD},
                {0x70F, 0x70F},
                {0x8E2, 0x8E2},
                {0x180E, 0x180E},
                {0x200E, 0x200F},
                {0x202A, 0x202E},
                {0x2060, 0x2064},
                {0x2066, 0x206F},
                {0xFEFF, 0xFEFF},
                {0xFFF9, 0xFFFB},
                {0x110BD, 0x110BD},
                {0x110CD, 0x110CD},
                {0x13430, 0x13438},
                {0x1BCA0, 0x1BCA3},
                {0x1D173, 0x1D17A},
                {0xE0001, 0xE0001}});
  expectRanges(table, HebrewLetter,
               {{0x5D0, 0x5EA},
                {0x5EF, 0x5F2},
                {0xFB1D, 0xFB1D},
                {0xFB1F, 0xFB28},
                {0xFB2A, 0xFB36},
                {0xFB38, 0xFB3C},
                {0xFB3E, 0xFB3E},
                {0xFB40, 0xFB41},
                {0xFB43, 0xFB44},
                {0xFB46, 0xFB4F}});
  expectRanges(table, SingleQuote, {{0x27, 0x27}});
  expectMembers(table, Numeric, [](char32_t c) {
    return (assignedBy121(c) && generalCategory(c) == U_DECIMAL_DIGIT_NUMBER) || c == 0x66B;
  });
  expectRanges(table, Katakana,
               {{0x3031, 0x3035},
                {0x309B, 0x309C},
                {0x30A0, 0x30FA},
                {0x30FC, 0x30FF},
                {0x31F0, 0x31FF},
                {0x32D0, 0x32FE},
                {0x3300, 0x3357},
                {0xFF66, 0xFF9D},
                {0x1B000, 0x1B000},
                {0x1B164, 0x1B167}});
  expectRanges(table, ExtendNumLet,
               {{0x5F, 0x5F},
                {0x202F, 0x202F},
                {0x203F, 0x2040},
                {0x2054, 0x2054},
                {0xFE33, 0xFE34},
                {0xFE4D, 0xFE4F},
                {0xFF3F, 0xFF3F}});
  expectRanges(table, RegionalIndicator, {{0x1F1E6, 0x1F1FF}});

  for (Ranges ranges : {Ranges{{0x2C2, 0x2C5}, {0x2D2, 0x2D7}, {0x2DE, 0x2DF}, {0x2ED, 0x2ED}},
                        Ranges{{0x2EF, 0x2FF}, {0x55B, 0x55C}, {0x55E, 0x55E}, {0x5F3, 0x5F3}},
                        Ranges{{0xA720, 0xA721}, {0xA789, 0xA78A}, {0xAB5B, 0xAB5B}},
                        Ranges{{0x24B6, 0x24E9}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169}},
                        Ranges{{0x1F170, 0x1F189}}})
    for (auto [first, last] : ranges)
      for (char32_t c = first; c <= last; ++c)
        if ((table[c] & ~kPictographic) != ALetter)
          fail("ALetter lacks " + hex(c));
  for (auto [first, last] : kLaterALetter)
    for (char32_t c = first; c <= last; ++c)
      if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_WORD_BREAK) != U_WB_ALETTER)
        fail("ICU no longer has " + hex(c) + " in ALetter");

  for (char32_t c = 0x1F000; c <= 0x1FFFD; ++c)
    if ((c <= 0x1F0FF || c >= 0x1F947) && !(table[c] & kPictographic))
      fail("Extended_Pictographic lacks " + hex(c));
  for (char32_t c : {0x10E80, 0x11900})
    if (table[c] != Other)
      fail(hex(c) + " is in a class");
}

void checkCounts(const Table& table) {
  constexpr std::array<std::size_t, kClassCount> kExpected = {0,     1,  1, 5,   1,   14, 2372, 62,
                                                              28693, 75, 1, 631, 314, 11, 26};
  constexpr std::size_t kExpectedPictographic = 3793;

  std::array<std::size_t, kClassCount> counts{};
  std::size_t pictographic = 0;
  for (char32_t c = 0; c < kCodeSpace; ++c) {
    ++counts[table[c] & ~kPictographic];
    pictographic += (table[c] & kPictographic) != 0;
  }
  bool ok = pictographic == kExpectedPictographic;
  for (unsigned cls = 1; cls < kClassCount; ++cls) {
    std::cout << kClassNames[cls] << ' ' << counts[cls] << '\n';
    ok = ok && counts[cls] == kExpected[cls];
  }
  std::cout << "ExtendedPictographic " << pictographic << '\n';
  if (!ok)
    fail("class counts differ from the expected ones");
}

//===----------------------------------------------------------------------===//
// Output
//===----------------------------------------------------------------------===//

// Stage 1 holds a block number per kBlockSize code points below the limit,
// stage 2 the distinct blocks.
struct TwoStageTable {
  char32_t limit = 0;
  std::vector<std::uint8_t> stage1;
  std::vector<std::uint8_t> stage2;
};

TwoStageTable buildTable(const Table& classes) {
  TwoStageTable table;
  char32_t last = 0;
  for (char32_t c = 0; c < kCodeSpace; ++c)
    if (classes[c] != Other)
      last = c;
  table.limit = (last / kBlockSize + 1) * kBlockSize;

  std::map<Table, std::uint8_t> blockIds;
  for (char32_t start = 0; start < table.limit; start += kBlockSize) {
    Table block(classes.begin() + start, classes.begin() + start + kBlockSize);
    auto [it, added] = blockIds.try_emplace(block, static_cast<std::uint8_t>(blockIds.size()));
    if (added) {
      if (blockIds.size() > 256)
        fail("more than 256 distinct blocks");
      table.stage2.insert(table.stage2.end(), block.begin(), block.end());
    }
    table.stage1.push_back(it->second);
  }
  return table;
}

void emitArray(std::ostream& out, const std::string& name,
               const std::vector<std::uint8_t>& values) {
  out << "constexpr std::uint8_t " << name << "[" << values.size() << "] = {";
  for (std::size_t i = 0; i < values.size(); ++i)
    out << (i % 16 == 0 ? "\n    " : " ") << unsigned{values[i]} << ',';
  out << "\n};\n";
}

std::string emit(const TwoStageTable& table) {
  char limit[32];
  std::snprintf(limit, sizeof limit, "0x%X", static_cast<unsigned>(table.limit));
  std::ostringstream out;
  out << "// Generated by build_system_extensions/generators/"
         "generate_word_break_tables.cpp\n"
      << "// from ICU " << U_ICU_VERSION
      << ", restricted to the properties of Unicode 12.1. Do not edit.\n"
      << "//\n"
      << "// Two-stage table: the class byte of c (below the limit) is\n"
      << "// Stage2[Stage1[c >> " << kBlockShift << "] * " << kBlockSize << " + (c & "
      << kBlockSize - 1 << ")]; its low four bits are a\n"
      << "// WordClass, kPictographicFlag marks Extended_Pictographic.\n"
      << "\nenum WordClass : std::uint8_t {\n";
  for (unsigned cls = 0; cls < kClassCount; ++cls)
    out << "  k" << kClassNames[cls] << " = " << cls << ",\n";
  out << "};\n"
      << "constexpr unsigned kWordClassCount = " << unsigned{kClassCount} << ";\n"
      << "constexpr std::uint8_t kPictographicFlag = " << unsigned{kPictographic} << ";\n"
      << "\nconstexpr unsigned kWordBlockShift = " << kBlockShift << ";\n"
      << "constexpr char32_t kWordLimit = " << limit << ";\n";
  emitArray(out, "kWordStage1", table.stage1);
  emitArray(out, "kWordStage2", table.stage2);
  std::cout << "limit " << limit << ", " << table.stage2.size() / kBlockSize << " blocks, "
            << table.stage1.size() + table.stage2.size() << " bytes\n";
  return out.str();
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: generate_word_break_tables <output .inc file>\n";
    return 2;
  }
  Table classes = buildClasses();
  checkMembers(classes);
  checkCounts(classes);
  std::string text = emit(buildTable(classes));

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush())
    fail(std::string("cannot write ") + argv[1]);
  return 0;
}
