// Random operation sequences on a registered memory file system, over paths
// spelt from a few names that include ".", "..", ".trash" and hidden names,
// with files and listings kept open while the tree changes. Afterwards
// every node must hang in the tree exactly once, and a recursive walk of
// "/" must end after visiting each node below it once.

#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/FilesystemError.h"
#include "quorvan/filesystem/MemoryVfs.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/ReadFile.h"
#include "quorvan/filesystem/RecursiveDirectoryIterator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace fs = quorvan::filesystem;

namespace {

const fs::path kRoot(u"//<fuzz>");

class Input {
public:
  Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
  bool done() const { return mPos >= mSize; }
  std::uint8_t next() { return mPos < mSize ? mData[mPos++] : 0; }
  template <class T, std::size_t N> const T& pick(const T (&table)[N]) { return table[next() % N]; }

private:
  const std::uint8_t* mData;
  std::size_t mSize;
  std::size_t mPos = 0;
};

// An inner path: usually from the root directory, else relative to the top
// node; up to four names, either separator.
fs::path inner_path(Input& in) {
  static constexpr const char16_t* kNames[] = {u"a", u"b", u".h", u".", u"..", u".trash", u"a-1"};
  const std::uint8_t shape = in.next();
  const char16_t separator = (shape & 0x10) ? u'\\' : u'/';
  std::u16string text;
  if ((shape & 0x20) == 0)
    text += separator;
  const int count = shape % 5;
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      text += separator;
    text += in.pick(kNames);
  }
  return fs::path(text);
}

// The same path below the virtual root (always from the root directory, so
// that the root name stays "//<fuzz>").
fs::path virtual_path(const fs::path& inner) {
  const std::u16string& text = inner.native();
  if (text.empty() || (text[0] != u'/' && text[0] != u'\\'))
    return fs::path(kRoot.native() + u"/" + text);
  return fs::path(kRoot.native() + text);
}

constexpr std::ios_base::openmode kModes[] = {
    std::ios_base::in,
    std::ios_base::out,
    std::ios_base::app,
    std::ios_base::in | std::ios_base::out,
    std::ios_base::in | std::ios_base::out | std::ios_base::trunc,
    std::ios_base::out | std::ios_base::trunc,
    std::ios_base::app | std::ios_base::trunc,
    std::ios_base::in | std::ios_base::trunc,
    std::ios_base::in | std::ios_base::app,
};

constexpr fs::copy_options kCopyOptions[] = {
    fs::copy_options::none, fs::copy_options::skip_existing, fs::copy_options::overwrite_existing,
    fs::copy_options::update_existing};

struct OpenFile {
  std::unique_ptr<fs::detail::IFileImpl> impl;
  std::iostream* stream = nullptr;
};

void list(const fs::path& p) {
  std::error_code ec;
  for (fs::directory_iterator it(p, ec); !it.at_end(); it.increment(ec)) {
    (void)it->status(ec);
    (void)it->file_size(ec);
    (void)it->last_write_time(ec);
    (void)it->is_hidden(ec);
  }
}

std::size_t count_nodes(const fs::MemoryFilesystem& mem) {
  std::size_t count = 0;
  std::vector<const fs::FSNode*> pending{mem.root().get()};
  while (!pending.empty() && count < 1'000'000) {
    const fs::FSNode* node = pending.back();
    pending.pop_back();
    ++count;
    for (const auto& child : node->mChildren)
      pending.push_back(child.second.get());
  }
  return count;
}

// A rename moves nodes; only a file it replaces may leave the tree.
void rename_keeping_nodes(fs::MemoryFilesystem& mem, const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const auto source = fs::detail::resolve(mem.root(), fs::vfs_path(from), ec, false);
  const auto target = fs::detail::resolve(mem.root(), fs::vfs_path(to), ec, false);
  const std::size_t before = count_nodes(mem);
  fs::rename(from, to, ec);
  const std::size_t after = count_nodes(mem);
  const bool replaced =
      !ec && target && target != source && target->mType == fs::file_type::regular;
  if (after > before || before - after != (replaced ? 1u : 0u))
    std::abort();
}

// A folder and files to start from, so that short inputs reach paths that
// run through files.
void seed(fs::MemoryFilesystem& mem) {
  std::error_code ec;
  mem.create_directories("/a", ec);
  for (const char* name : {"/b", "/a/.h"}) {
    auto file = mem.create_file_impl();
    file->open(name, std::ios_base::out, ec) << name;
    file->close(ec);
  }
}

void run(fs::MemoryFilesystem& mem, Input& in) {
  seed(mem);
  OpenFile files[2];
  std::optional<fs::directory_iterator> held;
  std::error_code ec;
  for (int step = 0; step < 200 && !in.done(); ++step) {
    const fs::path p = inner_path(in);
    const fs::path vp = virtual_path(p);
    switch (in.next() % 18) {
    case 0:
      (void)fs::create_directories(vp, ec);
      break;
    case 1:
      (void)fs::create_directory(vp, ec);
      break;
    case 2:
      (void)mem.copy_file(p, inner_path(in), in.pick(kCopyOptions), ec);
      break;
    case 3:
      rename_keeping_nodes(mem, vp, virtual_path(inner_path(in)));
      break;
    case 4:
      (void)fs::remove(vp, ec);
      break;
    case 5:
      (void)fs::remove_all(vp, ec);
      break;
    case 6: {
      // Only "/" and "/.trash" may be new; nothing may drop out.
      const std::size_t before = count_nodes(mem);
      (void)fs::move_to_trash(vp, ec);
      if (count_nodes(mem) < before || count_nodes(mem) > before + 2)
        std::abort();
      break;
    }
    case 7: {
      OpenFile& f = files[in.next() & 1];
      if (!f.impl)
        f.impl = mem.create_file_impl();
      if (!f.impl->isOpen())
        f.stream = &f.impl->open(vp, in.pick(kModes), ec);
      break;
    }
    case 8: {
      OpenFile& f = files[in.next() & 1];
      if (f.impl && f.impl->isOpen()) {
        f.stream->clear();
        *f.stream << std::string(in.next() % 16, 'x');
        std::string word;
        *f.stream >> word;
      }
      break;
    }
    case 9: {
      OpenFile& f = files[in.next() & 1];
      if (f.impl)
        f.impl->close(ec);
      break;
    }
    case 10:
      list(vp);
      break;
    case 11:
      held.emplace(vp, ec);
      break;
    case 12:
      if (held && !held->at_end()) {
        (void)(*held)->path();
        held->increment(ec);
      }
      break;
    case 13:
      (void)mem.set_hidden_attribute(p, in.next() & 1, ec);
      break;
    case 14:
      mem.resize_file(p, in.next() % 64, ec);
      break;
    case 15:
      fs::last_write_time(vp, fs::file_time(fs::file_time_duration(in.next())), ec);
      break;
    case 16: {
      (void)mem.is_hidden(p, ec);
      (void)fs::equivalent(vp, virtual_path(inner_path(in)), ec);
      try {
        (void)fs::read_file(vp);
      } catch (const fs::filesystem_error&) {
      }
      break;
    }
    case 17: {
      std::ostringstream os;
      mem.dump(os);
      break;
    }
    }
  }
}

// Every node below the top once; no dot names; files without children and
// with their size matching their contents. Returns the nodes below "/".
std::size_t check_tree(const fs::MemoryFilesystem& mem) {
  std::unordered_set<const fs::FSNode*> seen;
  std::vector<const fs::FSNode*> pending{mem.root().get()};
  std::size_t belowRootFolder = 0;
  const auto rootFolder = mem.root()->mChildren.find("/");
  while (!pending.empty()) {
    const fs::FSNode* node = pending.back();
    pending.pop_back();
    if (!seen.insert(node).second)
      std::abort();
    if (node->mType == fs::file_type::regular &&
        (!node->mChildren.empty() || node->mSize != node->mData.size()))
      std::abort();
    for (const auto& [name, child] : node->mChildren) {
      if (name.empty() || name == fs::kDot || name == fs::kDotDot || !child)
        std::abort();
      pending.push_back(child.get());
    }
  }
  if (rootFolder != mem.root()->mChildren.end()) {
    std::vector<const fs::FSNode*> below{rootFolder->second.get()};
    while (!below.empty()) {
      const fs::FSNode* node = below.back();
      below.pop_back();
      belowRootFolder += node->mChildren.size();
      for (const auto& child : node->mChildren)
        below.push_back(child.second.get());
    }
  }
  return belowRootFolder;
}

void check_walk(const fs::MemoryFilesystem& mem, std::size_t expected) {
  std::error_code ec;
  const auto rootFolder = mem.root()->mChildren.find("/");
  if (rootFolder == mem.root()->mChildren.end() ||
      rootFolder->second->mType != fs::file_type::directory) {
    // Nothing to walk: the listing fails and yields nothing.
    if (!fs::recursive_directory_iterator(fs::path(kRoot.native() + u"/"), ec).at_end())
      std::abort();
    return;
  }
  std::size_t count = 0;
  for (fs::recursive_directory_iterator it(fs::path(kRoot.native() + u"/"), ec); !it.at_end();
       it.increment(ec)) {
    if (ec || ++count > expected)
      std::abort();
  }
  if (ec || count != expected)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto owned = std::make_unique<fs::MemoryFilesystem>();
  fs::MemoryFilesystem& mem = *owned;
  fs::vfs_registry()[kRoot] = std::move(owned);
  Input in(data, size);
  run(mem, in);
  check_walk(mem, check_tree(mem));
  fs::vfs_registry().erase(kRoot);
  return 0;
}
