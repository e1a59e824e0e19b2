// Names on disk that a path cannot hold: which entries they are, which
// entry a path was decoded from, and how their bytes are shown.

#include "quorvan/filesystem/DiskNames.h"

#include "FsopsTestSupport.h"
#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/RecursiveDirectoryIterator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

namespace fs = quorvan::filesystem;
using fs::path;
using namespace fsops;

namespace {

void raw_folder(const std::string& folder) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
}

// Every entry below \p root by its bytes relative to \p root.
std::map<std::string, fs::directory_entry> entries_below(const std::string& root) {
  std::map<std::string, fs::directory_entry> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(path(root), ec); !ec && !it.at_end(); it.increment(ec))
    entries[fs::disk_bytes(*it).substr(root.size() + 1)] = *it;
  EXPECT_FALSE(ec) << ec.message();
  return entries;
}

TEST(DiskNamesTest, EscapeBytes) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain.wav", "plain.wav"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"back\\slash", "back\\x5cslash"},
      {"bad\xFFname", "bad\\xffname"},
      {"cut\xC3", "cut\\xc3"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"}, // a surrogate
      {"\xC0\xAF", "\\xc0\\xaf"},          // an overlong '/'
      {"tab\tdel\x7F", "tab\\x09del\\x7f"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fs::escape_bytes(c.bytes), c.text) << c.text;
}

TEST(DiskNamesTest, OnlyNamesThatComeBackByteForByteRoundTrip) {
  TempTree tree;
  const struct {
    std::string name;
    bool round_trips;
  } cases[] = {
      {"plain.wav", true},
      {"\xC3\xA9t\xC3\xA9.wav", true},
      {"real \xEF\xBF\xBD.wav", true}, // U+FFFD itself is a fine name
      {"tab\t.wav", true},
      {"back\\slash.wav", false},
      {"\\lead", false},
      {"bad\xFFname.wav", false},
      {"cut\xC3", false},
      {"\xED\xA0\x80.wav", false},
      {"bad\xFE"
       "dir",
       false},
      {"bad\xFE"
       "dir/inner.wav",
       false}, // below a folder the path cannot reach
      {"good/inner.wav", true},
  };
  tree.folder("good");
  raw_folder(tree.at("bad\xFE"
                     "dir"));
  for (const auto& c : cases) {
    if (c.name.find('/') != std::string::npos || c.name == "bad\xFE"
                                                           "dir")
      continue;
    raw_write(tree.at(c.name), "");
  }
  raw_write(tree.at("bad\xFE"
                    "dir/inner.wav"),
            "");
  raw_write(tree.at("good/inner.wav"), "");

  const std::map<std::string, fs::directory_entry> entries = entries_below(tree.root());
  ASSERT_EQ(entries.size(), std::size(cases) + 1); // and the folder "good"
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::escape_bytes(c.name));
    const fs::directory_entry& e = entries.at(c.name);
    EXPECT_EQ(fs::path_round_trips(e), c.round_trips);
    // The entry reaches its file either way; only the path may not.
    EXPECT_TRUE(fs::exists(e.symlink_status()));
    EXPECT_EQ(fs::exists(e.path()), c.round_trips);
  }
  EXPECT_TRUE(fs::path_round_trips(fs::directory_entry()));
}

TEST(DiskNamesTest, EntryDecodedAsFindsTheNameAPathCameFrom) {
  TempTree tree;
  raw_write(tree.at("back\\slash.wav"), "");
  raw_write(tree.at("bad\xFFname.wav"), "");
  raw_folder(tree.at("odd\\dir"));
  raw_write(tree.at("odd\\dir/inner.wav"), "");
  // A real folder named like the first piece of a split name.
  tree.folder("back");
  tree.write("ok.wav", "");

  const std::map<std::string, std::string> decoded_from = {
      {"back\\slash.wav", "back\\slash.wav"},
      {"bad\xFFname.wav", "bad\xFFname.wav"},
      {"odd\\dir", "odd\\dir"},
      {"odd\\dir/inner.wav", "odd\\dir"},
  };
  for (const auto& [name, entry] : entries_below(tree.root())) {
    SCOPED_TRACE(fs::escape_bytes(name));
    const fs::directory_entry source = fs::entry_decoded_as(entry.path());
    const auto expected = decoded_from.find(name);
    if (expected == decoded_from.end()) {
      EXPECT_EQ(source.impl(), nullptr);
      continue;
    }
    ASSERT_NE(source.impl(), nullptr);
    EXPECT_EQ(fs::disk_bytes(source), tree.at(expected->second));
  }
  // Missing paths that were never decoded from such a name.
  for (const char16_t* missing :
       {u"gone.wav", u"back/gone.wav", u"bad\uFFFDother.wav", u"x\\y.wav", u"no\\such/folder"}) {
    SCOPED_TRACE(path(missing).string());
    EXPECT_EQ(fs::entry_decoded_as(path(tree.root()) / path(missing)).impl(), nullptr);
  }
  EXPECT_EQ(fs::entry_decoded_as(path()).impl(), nullptr);
  EXPECT_EQ(fs::entry_decoded_as(path(u"/")).impl(), nullptr);
}

} // namespace
