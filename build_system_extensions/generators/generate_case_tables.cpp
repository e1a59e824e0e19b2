// Generates shared/string/src/CaseMappingTables.inc, the case-mapping data of
// quorvan::string, from ICU restricted to the characters of Unicode 12.1.
// A development tool only; the normal build does not compile it. Run from the
// repository root:
//
//   g++ -std=c++20 -O2 -o /tmp/generate_case_tables
//   build_system_extensions/generators/generate_case_tables.cpp $(pkg-config --cflags --libs
//   icu-uc) && /tmp/generate_case_tables shared/string/src/CaseMappingTables.inc
//
// The mapping:
//   lower: a code point whose name holds the word CAPITAL (except U+0130)
//          maps to its simple lowercase mapping, every other to itself;
//   upper: c maps to the U with lower(U) == c; among several such U, to c's
//          simple uppercase mapping; with none, to itself.
// Only code points assigned in Unicode 12.1 or earlier take part, on both
// sides of a pair. The tool checks the result against the known counts and
// differences from the plain simple mappings and writes nothing on mismatch.

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char32_t kCodeSpace = 0x110000;
constexpr unsigned kBlockShift = 6;
constexpr unsigned kBlockSize = 1u << kBlockShift;

constexpr std::size_t kExpectedUpperChanges = 1271;
constexpr std::size_t kExpectedLowerChanges = 1276;

using Mapping = std::vector<char32_t>;
using CodePointSet = std::set<char32_t>;

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "generate_case_tables: " << message << '\n';
  std::exit(1);
}

std::string hex(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

bool assignedBy121(char32_t c) {
  UVersionInfo age;
  u_charAge(static_cast<UChar32>(c), age);
  if (age[0] == 0 && age[1] == 0)
    return false; // unassigned
  return age[0] < 12 || (age[0] == 12 && age[1] <= 1);
}

bool nameHasWordCapital(char32_t c) {
  char name[256];
  UErrorCode status = U_ZERO_ERROR;
  u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, name, sizeof name, &status);
  if (U_FAILURE(status))
    fail("u_charName failed for " + hex(c));
  std::istringstream words(name);
  for (std::string word; words >> word;)
    if (word == "CAPITAL")
      return true;
  return false;
}

// Simple mapping of a 12.1 character to a 12.1 character, else c itself.
char32_t simpleLower(char32_t c) {
  char32_t l = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return assignedBy121(c) && assignedBy121(l) ? l : c;
}

char32_t simpleUpper(char32_t c) {
  char32_t u = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
  return assignedBy121(c) && assignedBy121(u) ? u : c;
}

Mapping buildLower() {
  Mapping lower(kCodeSpace);
  for (char32_t c = 0; c < kCodeSpace; ++c)
    lower[c] = c != 0x130 && assignedBy121(c) && nameHasWordCapital(c) ? simpleLower(c) : c;
  return lower;
}

Mapping buildUpper(const Mapping& lower, CodePointSet& ambiguous) {
  std::map<char32_t, std::vector<char32_t>> candidates;
  for (char32_t c = 0; c < kCodeSpace; ++c)
    if (lower[c] != c)
      candidates[lower[c]].push_back(c);

  Mapping upper(kCodeSpace);
  for (char32_t c = 0; c < kCodeSpace; ++c)
    upper[c] = c;
  for (const auto& [c, list] : candidates) {
    if (list.size() == 1) {
      upper[c] = list.front();
      continue;
    }
    ambiguous.insert(c);
    char32_t preferred = simpleUpper(c);
    if (std::find(list.begin(), list.end(), preferred) == list.end())
      fail("no preferred upper case among the candidates of " + hex(c));
    upper[c] = preferred;
  }
  return upper;
}

CodePointSet makeSet(std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  CodePointSet set;
  for (auto [first, last] : ranges)
    for (char32_t c = first; c <= last; ++c)
      set.insert(c);
  return set;
}

void expectEqual(const CodePointSet& got, const CodePointSet& want, const std::string& what) {
  if (got == want)
    return;
  std::string message = what + " differs; unexpected:";
  for (char32_t c : got)
    if (!want.count(c))
      message += ' ' + hex(c);
  message += "; missing:";
  for (char32_t c : want)
    if (!got.count(c))
      message += ' ' + hex(c);
  fail(message);
}

std::size_t countChanges(const Mapping& mapping) {
  std::size_t n = 0;
  for (char32_t c = 0; c < kCodeSpace; ++c)
    n += mapping[c] != c;
  return n;
}

void check(const Mapping& lower, const Mapping& upper, const CodePointSet& ambiguous) {
  std::size_t lowerChanges = countChanges(lower);
  std::size_t upperChanges = countChanges(upper);
  std::cout << "lower changes " << lowerChanges << ", upper changes " << upperChanges << '\n';
  if (lowerChanges != kExpectedLowerChanges)
    fail("lower-case count is not " + std::to_string(kExpectedLowerChanges));
  if (upperChanges != kExpectedUpperChanges)
    fail("upper-case count is not " + std::to_string(kExpectedUpperChanges));

  expectEqual(ambiguous, {0x1C6, 0x1C9, 0x1CC, 0x1F3, 0x3B8},
              "set of code points with several upper-case candidates");

  CodePointSet lowerDropped, lowerExtra, upperDropped, upperExtra;
  for (char32_t c = 0; c < kCodeSpace; ++c) {
    char32_t l = simpleLower(c), u = simpleUpper(c);
    if (lower[c] != l) {
      if (lower[c] != c)
        fail("lower case of " + hex(c) + " is neither its own nor simple");
      (l != c ? lowerDropped : lowerExtra).insert(c);
    }
    if (upper[c] != u)
      (u != c && upper[c] == c ? upperDropped : upperExtra).insert(c);
  }
  expectEqual(lowerDropped,
              makeSet({{0x130, 0x130},
                       {0x1A6, 0x1A6},
                       {0x3D8, 0x3D8},
                       {0x3DA, 0x3DA},
                       {0x3DC, 0x3DC},
                       {0x3DE, 0x3DE},
                       {0x3E0, 0x3E0},
                       {0x4C0, 0x4C0},
                       {0x13A0, 0x13F5},
                       {0x2126, 0x2126},
                       {0x212A, 0x212B},
                       {0x2160, 0x216F},
                       {0x2183, 0x2183}}),
              "lower-case mappings left out");
  if (lowerDropped.size() != 114)
    fail("lower-case mappings left out are not 114");
  expectEqual(lowerExtra, {}, "lower-case mappings added");
  expectEqual(upperDropped,
              makeSet({{0xB5, 0xB5},     {0x131, 0x131},   {0x17F, 0x17F},   {0x1C5, 0x1C5},
                       {0x1C8, 0x1C8},   {0x1CB, 0x1CB},   {0x1F2, 0x1F2},   {0x280, 0x280},
                       {0x345, 0x345},   {0x3C2, 0x3C2},   {0x3D0, 0x3D1},   {0x3D5, 0x3D6},
                       {0x3D9, 0x3D9},   {0x3DB, 0x3DB},   {0x3DD, 0x3DD},   {0x3DF, 0x3DF},
                       {0x3E1, 0x3E1},   {0x3F0, 0x3F1},   {0x3F5, 0x3F5},   {0x4CF, 0x4CF},
                       {0x13F8, 0x13FD}, {0x1C80, 0x1C88}, {0x1E9B, 0x1E9B}, {0x1FBE, 0x1FBE},
                       {0x2170, 0x217F}, {0x2184, 0x2184}, {0xAB70, 0xABBF}}),
              "upper-case mappings left out");
  if (upperDropped.size() != 137)
    fail("upper-case mappings left out are not 137");
  expectEqual(upperExtra, {0xDF}, "upper-case mappings added or changed");
  if (upper[0xDF] != 0x1E9E)
    fail("upper case of U+00DF is not U+1E9E");
}

// Two-stage table of deltas: stage 1 holds a block number per 64 code points,
// stage 2 the blocks, each entry an index into the list of distinct deltas.
struct TwoStageTable {
  char32_t limit = 0;
  std::vector<std::int32_t> deltas{0};
  std::vector<std::uint8_t> stage1;
  std::vector<std::vector<std::uint8_t>> blocks;
};

TwoStageTable buildTable(const Mapping& mapping) {
  TwoStageTable table;
  char32_t last = 0;
  for (char32_t c = 0; c < kCodeSpace; ++c)
    if (mapping[c] != c)
      last = c;
  table.limit = (last / kBlockSize + 1) * kBlockSize;

  std::map<std::vector<std::uint8_t>, std::uint8_t> blockIds;
  std::vector<std::uint8_t> zero(kBlockSize, 0);
  blockIds[zero] = 0;
  table.blocks.push_back(zero);
  for (char32_t start = 0; start < table.limit; start += kBlockSize) {
    std::vector<std::uint8_t> block(kBlockSize);
    for (char32_t i = 0; i < kBlockSize; ++i) {
      char32_t c = start + i;
      auto delta = static_cast<std::int32_t>(mapping[c]) - static_cast<std::int32_t>(c);
      auto it = std::find(table.deltas.begin(), table.deltas.end(), delta);
      if (it == table.deltas.end()) {
        table.deltas.push_back(delta);
        it = table.deltas.end() - 1;
      }
      if (table.deltas.size() > 256)
        fail("more than 256 distinct deltas");
      block[i] = static_cast<std::uint8_t>(it - table.deltas.begin());
    }
    auto [it, added] = blockIds.try_emplace(block, static_cast<std::uint8_t>(table.blocks.size()));
    if (added) {
      if (table.blocks.size() == 256)
        fail("more than 256 distinct blocks");
      table.blocks.push_back(block);
    }
    table.stage1.push_back(it->second);
  }
  return table;
}

template <typename T>
void emitArray(std::ostream& out, const char* type, const std::string& name,
               const std::vector<T>& values, int perLine) {
  out << "constexpr " << type << ' ' << name << "[" << values.size() << "] = {";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out << (i % perLine == 0 ? "\n    " : " ");
    out << static_cast<long long>(values[i]) << ',';
  }
  out << "\n};\n";
}

void emitTable(std::ostream& out, const std::string& prefix, const TwoStageTable& table) {
  char limit[32];
  std::snprintf(limit, sizeof limit, "0x%X", static_cast<unsigned>(table.limit));
  out << "\nconstexpr char32_t k" << prefix << "Limit = " << limit << ";\n";
  emitArray(out, "std::int32_t", "k" + prefix + "Deltas", table.deltas, 8);
  emitArray(out, "std::uint8_t", "k" + prefix + "Stage1", table.stage1, 16);
  std::vector<std::uint8_t> flat;
  for (const auto& block : table.blocks)
    flat.insert(flat.end(), block.begin(), block.end());
  emitArray(out, "std::uint8_t", "k" + prefix + "Stage2", flat, 16);
  std::cout << prefix << ": limit " << limit << ", " << table.deltas.size() << " deltas, "
            << table.blocks.size() << " blocks, "
            << table.stage1.size() + flat.size() + 4 * table.deltas.size() << " bytes\n";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: generate_case_tables <output .inc file>\n";
    return 2;
  }
  Mapping lower = buildLower();
  CodePointSet ambiguous;
  Mapping upper = buildUpper(lower, ambiguous);
  check(lower, upper, ambiguous);

  std::ostringstream out;
  out << "// Generated by build_system_extensions/generators/"
         "generate_case_tables.cpp\n"
      << "// from ICU " << U_ICU_VERSION
      << ", restricted to the characters of Unicode 12.1. Do not edit.\n"
      << "//\n"
      << "// Two-stage tables: the mapping of c (below the limit) is\n"
      << "// c + Deltas[Stage2[Stage1[c >> " << kBlockShift << "] * " << kBlockSize << " + (c & "
      << kBlockSize - 1 << ")]].\n"
      << "\nconstexpr unsigned kCaseBlockShift = " << kBlockShift << ";\n";
  emitTable(out, "Lower", buildTable(lower));
  emitTable(out, "Upper", buildTable(upper));

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush())
    fail(std::string("cannot write ") + argv[1]);
  return 0;
}
