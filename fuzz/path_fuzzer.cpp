// Decomposition and normal form of arbitrary UTF-16 paths: iteration ends,
// the normal form is a fixed point, compare agrees with hash, and the
// sub-path and relative operations agree on a name joined below a path.

#include "quorvan/filesystem/Path.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

namespace fs = quorvan::filesystem;

namespace {

// Each element spans at least one unit, plus one for a trailing ".".
void check_iteration(const fs::path& p) {
  std::size_t count = 0;
  for (auto it = p.begin(); it != p.end(); ++it) {
    if (++count > p.native().size() + 1)
      std::abort();
  }
}

void check_equal(const fs::path& a, const fs::path& b) {
  if (a.compare(b) != 0 || b.compare(a) != 0 || fs::hash_value(a) != fs::hash_value(b))
    std::abort();
}

// An odd first byte spells the rest from the units the grammar cares about,
// so that separators, drives and dots are dense; otherwise every byte pair
// is one unit.
std::u16string decode(const std::uint8_t* data, std::size_t size) {
  static constexpr char16_t kAlphabet[] = {u'/', u'\\', u':',  u'.',   u'C',   u'a',   u'<',
                                           u'>', u' ',  u'\0', 0xD800, 0xDC00, 0xFFFF, u'\u00FC'};
  std::u16string text;
  if (size == 0)
    return text;
  if (data[0] & 1) {
    for (std::size_t i = 1; i < size; ++i)
      text += kAlphabet[data[i] % std::size(kAlphabet)];
    return text;
  }
  for (std::size_t i = 1; i + 1 < size; i += 2)
    text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text = decode(data, size);
  fs::path p(text);

  check_iteration(p);
  check_equal(p, fs::path(text));
  check_equal(p, fs::to_generic(p));
  (void)p.root_path();
  (void)p.relative_path();
  (void)p.stem();
  (void)p.extension();
  (void)fs::leaf_name(p);
  (void)fs::parent_of(p);
  (void)p.string();

  fs::path normal = fs::normalize(p);
  check_iteration(normal);
  if (fs::normalize(normal).native() != normal.native())
    std::abort();
  if (p.empty() != normal.empty())
    std::abort();

  // A name joined below an absolute normal form lies under it, one step down.
  if (normal.is_absolute()) {
    fs::path below = normal / fs::path(u"x");
    if (!fs::is_sub_path(below, normal) || fs::relative(below, normal).native() != u"x")
      std::abort();
  }

  fs::path up = fs::relative(p, fs::parent_of(p));
  check_iteration(up);
  (void)fs::is_sub_path(p, fs::parent_of(p));
  return 0;
}
