/*
 * Exercises quorvan::estd::variant: which alternative converting construction picks, checked
 * access, in-place versus destroy-and-build assignment, the valueless state, reset, visitation,
 * copy and move. Probe logs each special member call into one shared list, so each test clears the
 * list and then compares the exact events that a step produced.
 */
#include "quorvan/estd/Variant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using quorvan::estd::bad_variant_access;
using quorvan::estd::get;
using quorvan::estd::get_if;
using quorvan::estd::holds_alternative;
using quorvan::estd::variant;
using quorvan::estd::visit;

namespace {

// Records what happens to it, so assignment in place can be told apart from
// destroy-and-build.
struct Probe {
  // Shared by every Probe, and inline, so it needs no separate definition.
  static inline std::vector<std::string> events;
  int value = 0;

  explicit Probe(int v) : value(v) { events.push_back("build"); }
  Probe(const Probe& o) : value(o.value) { events.push_back("copy"); }
  Probe(Probe&& o) noexcept : value(o.value) { events.push_back("move"); }
  Probe& operator=(const Probe& o) {
    value = o.value;
    events.push_back("copy-assign");
    return *this;
  }
  Probe& operator=(Probe&& o) noexcept {
    value = o.value;
    events.push_back("move-assign");
    return *this;
  }
  ~Probe() { events.push_back("destroy"); }
};

// Copying throws, which makes a build fail partway through an assignment.
struct ThrowsOnCopy {
  ThrowsOnCopy() = default;
  ThrowsOnCopy(const ThrowsOnCopy&) { throw std::runtime_error("copy"); }
  ThrowsOnCopy& operator=(const ThrowsOnCopy&) = default;
};

using Config = variant<bool, std::uint64_t, int, std::string, std::ostream*, std::shared_ptr<int>>;

TEST(VariantTest, ConvertingConstructionPicksTheAlternativeWithoutNarrowing) {
  EXPECT_EQ(Config(true).index(), 0);
  EXPECT_EQ(Config(std::uint64_t{7}).index(), 1);
  EXPECT_EQ(Config(7).index(), 2);
  // A string literal would become `true` under plain overload rules.
  EXPECT_EQ(Config("text").index(), 3);
  EXPECT_EQ(Config(std::string("text")).index(), 3);
  EXPECT_EQ(Config(static_cast<std::ostream*>(nullptr)).index(), 4);
  EXPECT_EQ(Config(std::make_shared<int>(1)).index(), 5);
  // The default constructor value-initialises alternative 0, so it holds false.
  EXPECT_EQ(Config().index(), 0);
  EXPECT_FALSE(get<bool>(Config()));
}

TEST(VariantTest, AccessToAnAlternativeNotHeldThrows) {
  Config v(4);
  EXPECT_TRUE(holds_alternative<int>(v));
  EXPECT_FALSE(holds_alternative<std::string>(v));
  EXPECT_EQ(get<int>(v), 4);
  EXPECT_EQ(get<2>(v), 4);
  EXPECT_EQ(get_if<std::string>(&v), nullptr);
  ASSERT_NE(get_if<int>(&v), nullptr);
  try {
    (void)get<std::string>(v);
    FAIL() << "no exception";
  } catch (const bad_variant_access& e) {
    EXPECT_STREQ(e.what(), "Bad variant access");
  }
  const Config& cv = v;
  EXPECT_THROW((void)get<0>(cv), bad_variant_access);
  // Config(1) holds int, so asking for std::uint64_t throws.
  EXPECT_THROW((void)get<std::uint64_t>(Config(1)), bad_variant_access);
  static_assert(std::is_base_of_v<std::exception, bad_variant_access>);
}

TEST(VariantTest, AssignmentOfTheSameAlternativeAssignsInPlace) {
  using V = variant<Probe, std::string>;
  V a(std::in_place_type<Probe>, 1);
  V b(std::in_place_type<Probe>, 2);
  Probe::events.clear();
  a = b;
  a = std::move(b);
  // A temporary is built ("build"), moved into the held Probe in place ("move-assign"), then
  // destroyed ("destroy").
  a = Probe(3);
  EXPECT_EQ(
      (std::vector<std::string>{"copy-assign", "move-assign", "build", "move-assign", "destroy"}),
      Probe::events);
  EXPECT_EQ(get<Probe>(a).value, 3);
}

TEST(VariantTest, AssignmentOfAnotherAlternativeDestroysThenBuilds) {
  using V = variant<std::string, Probe>;
  V a("x");
  V b(std::in_place_index<1>, 5);
  Probe::events.clear();
  // a held a string, so that string is destroyed without an event and the Probe is
  // copy-constructed.
  a = b;
  EXPECT_EQ((std::vector<std::string>{"copy"}), Probe::events);
  Probe::events.clear();
  // The held Probe is destroyed ("destroy") before the string is built.
  a = std::string("y");
  EXPECT_EQ((std::vector<std::string>{"destroy"}), Probe::events);
  EXPECT_EQ(get<std::string>(a), "y");
  Probe::events.clear();
  // emplace destroys the string and builds the Probe straight from 9, so the Probe is neither
  // copied nor moved.
  a.emplace<Probe>(9);
  EXPECT_EQ((std::vector<std::string>{"build"}), Probe::events);
  EXPECT_EQ(get<1>(a).value, 9);
}

TEST(VariantTest, FailedBuildLeavesTheVariantValueless) {
  using V = variant<int, ThrowsOnCopy>;
  V v(1);
  ThrowsOnCopy source;
  // The int is destroyed first, then the copy throws, so no alternative remains.
  EXPECT_THROW(v = source, std::runtime_error);
  EXPECT_EQ(v.index(), -1);
  EXPECT_TRUE(v.valueless_by_exception());
  EXPECT_FALSE(holds_alternative<int>(v));
  EXPECT_THROW((void)get<int>(v), bad_variant_access);
  EXPECT_THROW(visit([](const auto&) {}, v), bad_variant_access);

  // A valueless variant copies as valueless and takes a new value again.
  V copy(v);
  EXPECT_EQ(copy.index(), -1);
  // A valueless variant takes a new value through the ordinary build path.
  copy = 3;
  EXPECT_EQ(get<int>(copy), 3);
  // Assigning from a valueless source resets this variant.
  copy = v;
  EXPECT_EQ(copy.index(), -1);
}

TEST(VariantTest, ResetDestroysTheHeldAlternative) {
  variant<int, Probe> v(std::in_place_type<Probe>, 1);
  Probe::events.clear();
  v.reset();
  EXPECT_EQ((std::vector<std::string>{"destroy"}), Probe::events);
  EXPECT_EQ(v.index(), -1);
  Probe::events.clear();
  // The variant is already valueless, so no Probe destructor runs.
  v.reset();
  EXPECT_TRUE(Probe::events.empty());
}

TEST(VariantTest, VisitCallsTheFunctionOfTheHeldAlternative) {
  using Values = variant<std::set<std::int64_t>, std::set<std::string>>;
  auto size = [](const auto& s) { return s.size(); };
  Values numbers(std::set<std::int64_t>{1, 2, 3});
  Values texts(std::set<std::string>{"a"});
  EXPECT_EQ(visit(size, numbers), 3u);
  EXPECT_EQ(visit(size, texts), 1u);

  // The lvalue overload passes the set by non-const reference, so the lambda can clear it.
  visit([](auto& s) { s.clear(); }, numbers);
  EXPECT_TRUE(get<0>(numbers).empty());

  Values moved = std::move(texts);
  EXPECT_EQ(get<1>(moved), std::set<std::string>{"a"});
  // The rvalue overload passes the set as an rvalue, which auto&& binds to.
  auto taken = visit([](auto&& s) { return s.size(); }, std::move(moved));
  EXPECT_EQ(taken, 1u);
}

TEST(VariantTest, CopiesAreDeepAndMovesTakeOver) {
  using V = variant<std::string, std::unique_ptr<int>>;
  V owner(std::make_unique<int>(5));
  V taken(std::move(owner));
  EXPECT_EQ(*get<1>(taken), 5);
  // The source keeps index 1 and holds the moved-from, null unique_ptr.
  EXPECT_EQ(get<1>(owner), nullptr);
  // unique_ptr cannot be copied, so the requires clause removes the copy constructor.
  static_assert(!std::is_copy_constructible_v<V>);
  // Both alternatives move without throwing, so the conditional noexcept is true.
  static_assert(std::is_nothrow_move_constructible_v<V>);

  variant<std::string, int> a("abc");
  // The copy holds its own string, so appending to it leaves a unchanged.
  auto b = a;
  get<0>(b) += "d";
  EXPECT_EQ(get<0>(a), "abc");
  EXPECT_EQ(get<0>(b), "abcd");
}

} // namespace
