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

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = quorvan::filesystem;
using fs::path;
using namespace fsops;

namespace {

void raw_folder(const std::string& folder) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
}

// Past the clock tick of the last change of a tree just made: until then
// the finder lists its folders again at every look.
void settle() {
  ::usleep(200'000);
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
      // Characters that show as something else, or change how the rest
      // shows: C1 controls, separators, format and bidirectional controls.
      {"a\xC2\x85"
       "b",
       "a\\xc2\\x85b"},                                    // U+0085 next line
      {"a\xC2\x9F", "a\\xc2\\x9f"},                        // U+009F, last C1
      {"a\xE2\x80\xA8", "a\\xe2\\x80\\xa8"},               // U+2028 line separator
      {"a\xE2\x80\xA9", "a\\xe2\\x80\\xa9"},               // U+2029 paragraph separator
      {"x\xE2\x80\xAEvaw.exe", "x\\xe2\\x80\\xaevaw.exe"}, // U+202E
      {"\xE2\x80\xAA\xE2\x80\x8E\xE2\x80\x8F",
       "\\xe2\\x80\\xaa\\xe2\\x80\\x8e\\xe2\\x80\\x8f"}, // U+202A, U+200E, U+200F
      {"\xE2\x81\xA6"
       "a"
       "\xE2\x81\xA9",
       "\\xe2\\x81\\xa6a\\xe2\\x81\\xa9"},                            // U+2066, U+2069 isolates
      {"\xE2\x80\x8B\xE2\x80\x8D", "\\xe2\\x80\\x8b\\xe2\\x80\\x8d"}, // U+200B, U+200D
      {"\xEF\xBB\xBF"
       "bom",
       "\\xef\\xbb\\xbfbom"},                       // U+FEFF
      {"\xD8\x9C", "\\xd8\\x9c"},                   // U+061C
      {"soft\xC2\xAD", "soft\\xc2\\xad"},           // U+00AD
      {"\xF3\xA0\x80\x81", "\\xf3\\xa0\\x80\\x81"}, // U+E0001 tag
      // Their neighbours that do show stay as they are.
      {"\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},                 // U+00A0, U+00A9
      {"\xE2\x80\xA7\xE2\x80\xAF", "\xE2\x80\xA7\xE2\x80\xAF"}, // U+2027, U+202F
      {"\xD8\x9B\xF0\x9F\x98\x80", "\xD8\x9B\xF0\x9F\x98\x80"}, // U+061B, U+1F600
  };
  for (const auto& c : cases)
    EXPECT_EQ(fs::escape_bytes(c.bytes), c.text) << c.text;
}

// A path is shown by the bytes the disk is asked by: separators as '/'.
TEST(DiskNamesTest, EscapePath) {
  EXPECT_EQ(fs::escape_path(path(u"/lib/odd\n\u202Evaw.wav")),
            "/lib/odd\\x0a\\xe2\\x80\\xaevaw.wav");
  EXPECT_EQ(fs::escape_path(path(u"/lib\\Sub/a.wav")), "/lib/Sub/a.wav");
  EXPECT_EQ(fs::escape_path(path(u"//<mem>/a\\b\tc")), "//<mem>/a\\x5cb\\x09c");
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
  // The finder answers the same, asked twice so that the second answer
  // comes from what it kept.
  fs::decoded_entry_finder finder;
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, entry] : entries_below(tree.root())) {
      SCOPED_TRACE(fs::escape_bytes(name) + " round " + std::to_string(round));
      const fs::directory_entry source = fs::entry_decoded_as(entry.path());
      const fs::directory_entry kept = finder.find(entry.path()).entry;
      const auto expected = decoded_from.find(name);
      if (expected == decoded_from.end()) {
        EXPECT_EQ(source.impl(), nullptr);
        EXPECT_EQ(kept.impl(), nullptr);
        continue;
      }
      ASSERT_NE(source.impl(), nullptr);
      ASSERT_NE(kept.impl(), nullptr);
      EXPECT_EQ(fs::disk_bytes(source), tree.at(expected->second));
      EXPECT_EQ(fs::disk_bytes(kept), tree.at(expected->second));
    }
  }
  // Missing paths that were never decoded from such a name.
  for (const char16_t* missing :
       {u"gone.wav", u"back/gone.wav", u"bad\uFFFDother.wav", u"x\\y.wav", u"no\\such/folder"}) {
    SCOPED_TRACE(path(missing).string());
    EXPECT_EQ(fs::entry_decoded_as(path(tree.root()) / path(missing)).impl(), nullptr);
    EXPECT_EQ(finder.find(path(tree.root()) / path(missing)).entry.impl(), nullptr);
  }
  for (const path& nothing : {path(), path(u"/")}) {
    EXPECT_EQ(fs::entry_decoded_as(nothing).impl(), nullptr);
    EXPECT_EQ(finder.find(nothing).entry.impl(), nullptr);
  }
}

// The disk names below \p root that the finder's answer for \p p brings as
// the first in their folder, each followed by a space; "-" for none.
std::string first_names(fs::decoded_entry_finder& finder, const path& p, const std::string& root) {
  const fs::decoded_entry_finder::found found = finder.find(p);
  EXPECT_NE(found.entry.impl(), nullptr) << p.string();
  if (!found.first_in_folder)
    return "-";
  std::vector<std::string> names;
  for (const fs::directory_entry& e : *found.first_in_folder)
    names.push_back(fs::escape_bytes(fs::disk_bytes(e).substr(root.size() + 1)));
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names)
    text += name + " ";
  return text;
}

// What a scan relies on: the first name found in a folder brings all of the
// folder's such names, once until the folder is forgotten or changes, and a
// name the folder gains is found at once.
TEST(DiskNamesTest, DecodedEntryFinderTellsEachFolderOnce) {
  TempTree tree;
  tree.folder("sub");
  for (const char* name : {"a\\1.wav", "a\\2.wav", "sub/b\\1.wav"})
    raw_write(tree.at(name), "");
  const std::map<std::string, fs::directory_entry> entries = entries_below(tree.root());
  const auto found_path = [&](const std::string& name) { return entries.at(name).path(); };
  fs::decoded_entry_finder finder;
  const auto first = [&](const path& p) { return first_names(finder, p, tree.root()); };

  EXPECT_EQ(first(found_path("a\\2.wav")), "a\\x5c1.wav a\\x5c2.wav ");
  EXPECT_EQ(first(found_path("a\\1.wav")), "-");
  EXPECT_EQ(first(found_path("sub/b\\1.wav")), "sub/b\\x5c1.wav ");
  EXPECT_EQ(first(found_path("a\\2.wav")), "-");

  finder.forget(path(tree.root()));
  EXPECT_EQ(first(found_path("a\\1.wav")), "a\\x5c1.wav a\\x5c2.wav ");
  EXPECT_EQ(first(found_path("sub/b\\1.wav")), "-");
  // The same folder, however its path spells it.
  const std::string root = tree.root();
  const std::size_t slash = root.rfind('/');
  for (const std::string& spelt :
       {root + "/", root + "/.", root.substr(0, slash) + "/." + root.substr(slash)}) {
    SCOPED_TRACE(spelt);
    finder.forget(path(spelt));
    EXPECT_EQ(first(found_path("a\\1.wav")), "a\\x5c1.wav a\\x5c2.wav ");
  }

  // Just after the listing: the folder's time stamp may not move.
  raw_write(tree.at("a\\3.wav"), "");
  EXPECT_EQ(first(path(tree.root()) / path(u"a\\3.wav")), "a\\x5c1.wav a\\x5c2.wav a\\x5c3.wav ");
  EXPECT_EQ(first(found_path("a\\1.wav")), "-");
  ASSERT_EQ(::unlink(tree.at("a\\3.wav").c_str()), 0);
  EXPECT_EQ(finder.find(path(tree.root()) / path(u"a\\3.wav")).entry.impl(), nullptr);
}

// Folders met in turn stay kept while their entries fit the bound, however
// many they are. Past it they stay while the scans meet them, whatever the
// order: one goes only once more folder scans than kKeptScans started
// without meeting it, a scan below it counting as a meeting. The folder in
// use always stays.
TEST(DiskNamesTest, DecodedEntryFinderKeepsFoldersUpToItsBound) {
  TempTree tree;
  constexpr int kFolders = 40;
  const auto name = [](int folder, int i) {
    return "F" + std::to_string(10 + folder) + "/n\\" + std::to_string(i);
  };
  std::vector<int> all;
  std::string each;
  for (int f = 0; f < kFolders; ++f) {
    raw_folder(tree.at("F" + std::to_string(10 + f)));
    for (int i = 0; i < 3; ++i)
      raw_write(tree.at(name(f, i)), "");
    all.push_back(f);
    each += std::to_string(f) + " ";
  }
  settle();
  // The folders that tell their names when met in turn, a name each time.
  const auto told_folders = [&](fs::decoded_entry_finder& finder, const std::vector<int>& order) {
    std::string told;
    for (int i = 0; i < 3; ++i)
      for (int f : order)
        if (first_names(finder, path(tree.at(name(f, i))), tree.root()) != "-")
          told += std::to_string(f) + " ";
    return told;
  };
  fs::decoded_entry_finder roomy;
  EXPECT_EQ(told_folders(roomy, all), each);
  EXPECT_EQ(told_folders(roomy, all), "");

  // Three folders of three entries against a bound of seven.
  fs::decoded_entry_finder tight(7);
  EXPECT_EQ(told_folders(tight, {0, 1, 2}), "0 1 2 ");
  EXPECT_EQ(told_folders(tight, {2, 0, 1}), "");
  const auto scans_below_first = [&](std::size_t scans) {
    for (std::size_t i = 0; i < scans; ++i)
      tight.forget(path(tree.at("F10/sub")));
  };
  scans_below_first(fs::decoded_entry_finder::kKeptScans);
  EXPECT_EQ(told_folders(tight, {2}), "");
  // Folder 1 was not met for one scan more; the others were: it alone is
  // listed again, and it told its names already.
  scans_below_first(1);
  const std::uint64_t listed = tight.listings();
  EXPECT_EQ(told_folders(tight, {1, 2, 0}), "");
  EXPECT_EQ(tight.listings(), listed + 1);
  // Against a bound of one: the folder in use stays while it is in use.
  fs::decoded_entry_finder one(1);
  EXPECT_EQ(told_folders(one, {0}), "0 ");
}

// Scans of other libraries may start any number of folder scans between two
// names of a folder. Past the bound its listing goes, but it tells the same
// names no second time: only a scan of it, its names changing or its being
// met gone let it tell again.
TEST(DiskNamesTest, DecodedEntryFinderTellsAFolderDroppedForRoomOncePerScan) {
  TempTree tree;
  for (const char* folder : {"F", "G", "other"})
    raw_folder(tree.at(folder));
  for (const char* name : {"F/a\\1.wav", "F/a\\2.wav", "G/b\\1.wav", "G/b\\2.wav"})
    raw_write(tree.at(name), "");
  settle();
  // Past its bound whatever the scans meet.
  fs::decoded_entry_finder finder(1);
  const auto first = [&](const std::string& name) {
    return first_names(finder, path(tree.at(name)), tree.root());
  };
  const auto scans_elsewhere = [&] {
    for (std::size_t i = 0; i <= fs::decoded_entry_finder::kKeptScans; ++i)
      finder.forget(path(tree.at("other")));
  };
  const std::string f_names = "F/a\\x5c1.wav F/a\\x5c2.wav ";

  EXPECT_EQ(first("F/a\\1.wav"), f_names);
  EXPECT_EQ(first("G/b\\1.wav"), "G/b\\x5c1.wav G/b\\x5c2.wav ");
  scans_elsewhere();
  const std::uint64_t listed = finder.listings();
  EXPECT_EQ(first("F/a\\2.wav"), "-");
  EXPECT_EQ(first("G/b\\2.wav"), "-");
  EXPECT_EQ(finder.listings(), listed + 2) << "both are listed again";

  finder.forget(path(tree.at("F")));
  EXPECT_EQ(first("F/a\\2.wav"), f_names);
  scans_elsewhere();
  raw_write(tree.at("F/a\\3.wav"), "");
  EXPECT_EQ(first("F/a\\3.wav"), f_names + "F/a\\x5c3.wav ");

  scans_elsewhere();
  std::filesystem::rename(tree.at("F"), tree.at("F away"));
  EXPECT_EQ(finder.find(path(tree.at("F/a\\1.wav"))).entry.impl(), nullptr);
  std::filesystem::rename(tree.at("F away"), tree.at("F"));
  EXPECT_EQ(first("F/a\\1.wav"), f_names + "F/a\\x5c3.wav ");
}

// Names that climb ("d0\..\x\0.wav") make the finder look in folders
// spelt through a folder that is not there, or through one that is, which
// brings back a folder met already: their folder is listed and tells its
// names once however many there are, and looking there never drops what
// is kept of another folder.
TEST(DiskNamesTest, DecodedEntryFinderListsOnceAFolderWhoseNamesClimb) {
  constexpr int kNames = 30;
  for (const bool through_folders : {false, true}) {
    SCOPED_TRACE(through_folders ? "through folders" : "through nothing");
    TempTree tree;
    for (int i = 0; i < kNames; ++i) {
      const std::string n = std::to_string(i);
      raw_write(tree.at("d" + n + "\\..\\x\\" + n + ".wav"), "");
      if (through_folders)
        raw_folder(tree.at("d" + n));
    }
    settle();
    fs::decoded_entry_finder finder;
    int found = 0, told = 0;
    for (const auto& [name, entry] : entries_below(tree.root())) {
      if (fs::path_round_trips(entry))
        continue;
      const fs::decoded_entry_finder::found f = finder.find(entry.path());
      found += f.entry.impl() != nullptr;
      told += f.first_in_folder != nullptr;
    }
    EXPECT_EQ(found, kNames);
    EXPECT_EQ(told, 1);
    // Each folder "d<i>" once, where there is one, and the tree's folder
    // at most once for its own spelling and once for those that climb.
    EXPECT_LE(finder.listings(), through_folders ? kNames + 2 : 1);
  }

  // A name that spells its own folder through a real one: the scan filter
  // starts a scan of it, as it is a folder, and that leaves the folder's
  // own spelling as it was.
  TempTree tree;
  tree.folder("x");
  for (const char* name : {"x\\..", "a\\1.wav", "a\\2.wav"})
    raw_write(tree.at(name), "");
  settle();
  fs::decoded_entry_finder finder;
  const auto first = [&](const std::string& name) {
    return first_names(finder, path(tree.at(name)), tree.root());
  };
  EXPECT_EQ(first("a\\1.wav"), "a\\x5c1.wav a\\x5c2.wav x\\x5c.. ");
  finder.forget(path(tree.at("x\\..")));
  EXPECT_EQ(first("a\\2.wav"), "-");
  EXPECT_EQ(finder.listings(), 1u);
}

} // namespace
