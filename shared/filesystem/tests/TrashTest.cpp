/*
 * Tests the freedesktop.org-style trash: the Trash Info text and its percent-encoded Path, moving
 * files, folders and links into the home trash named by XDG_DATA_HOME, numbering on name
 * collisions, shortening long names, and picking a per-user trash at a mount's top directory. The
 * TrashTest fixture points XDG_DATA_HOME into a fresh temporary tree, so each test starts with no
 * trash. Interop tests run the trash-cli tools, when installed, to check that another client reads
 * our entries. Throughout, a mode_bits result of 0xFFFFu is how the tests check that a path no
 * longer exists.
 */
#include "quorvan/filesystem/Trash.h"

#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = quorvan::filesystem;

namespace {

// Seeds the error code before each move, so a success that forgets to clear it fails the moved ==
// !ec check.
const std::error_code kEio(EIO, std::generic_category());

TEST(TrashInfoTest, PathIsPercentEncoded) {
  // Space, non-ASCII UTF-8 bytes, '%', '#' and '?' are escaped; the slashes of the path stay
  // literal.
  EXPECT_EQ(fs::detail::trash_info_text("/home/a b/Grüße%#?.txt", "2024-05-06T07:08:09"),
            "[Trash Info]\n"
            "Path=/home/a%20b/Gr%C3%BC%C3%9Fe%25%23%3F.txt\n"
            "DeletionDate=2024-05-06T07:08:09\n");
}

// Each test gets its own data folder with no trash in it yet.
class TrashTest : public ::testing::Test {
protected:
  // Paths inside the home trash, which lives at $XDG_DATA_HOME/Trash.
  std::string trash(const std::string& relative) const { return mData + "/Trash/" + relative; }
  // Every move also checks that the return value and the error code agree.
  bool move(const std::string& item) {
    std::error_code ec = kEio;
    const bool moved = fs::detail::disk_move_to_trash(fs::path(item), ec);
    EXPECT_EQ(moved, !ec) << item;
    return moved;
  }

  // Declaration order matters: mData is built from mTree, and mVariable then points XDG_DATA_HOME
  // at it for the fixture's lifetime.
  realfs::TempTree mTree;
  std::string mData = mTree.at("data/share");
  realfs::ScopedVariable mVariable{"XDG_DATA_HOME", mData};
};

TEST_F(TrashTest, MovesAFileAndRecordsWhereItWas) {
  const std::string file = mTree.write("Ünïcode name.txt", "keep me");
  ASSERT_TRUE(move(file));
  // The source is gone from its old place.
  EXPECT_EQ(realfs::mode_bits(file), 0xFFFFu);
  EXPECT_EQ(realfs::read_bytes(trash("files/Ünïcode name.txt")), "keep me");

  const std::string info = realfs::read_bytes(trash("info/Ünïcode name.txt.trashinfo"));
  // The Path line holds the absolute original path with the non-ASCII name and the space
  // percent-encoded.
  const std::string expected_path = mTree.root() + "/%C3%9Cn%C3%AFcode%20name.txt";
  EXPECT_TRUE(std::regex_match(
      info, std::regex("\\[Trash Info\\]\nPath=" + expected_path +
                       "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << info;
  // The empty name checks the Trash folder itself; all three folders are created private to the
  // user.
  for (const char* made : {"", "files", "info"})
    EXPECT_EQ(realfs::mode_bits(trash(made)), 0700u) << made;
}

// Expected names: a keeps x.txt, b gets x.txt.2, and c skips the occupied x.txt.3 and gets
// x.txt.4.
TEST_F(TrashTest, CollidingNamesGetNumbers) {
  for (const char* folder : {"a", "b", "c"}) {
    mTree.folder(folder);
    mTree.write(std::string(folder) + "/x.txt", folder);
  }
  // A leftover in files/ without info also blocks its name.
  mTree.folder("data/share/Trash/files/x.txt.3");
  for (const char* folder : {"a", "b", "c"})
    ASSERT_TRUE(move(mTree.at(std::string(folder) + "/x.txt")));
  EXPECT_EQ(realfs::read_bytes(trash("files/x.txt")), "a");
  EXPECT_EQ(realfs::read_bytes(trash("files/x.txt.2")), "b");
  EXPECT_EQ(realfs::read_bytes(trash("files/x.txt.4")), "c");
  // The blocked name gets no info record.
  EXPECT_EQ(realfs::mode_bits(trash("info/x.txt.3.trashinfo")), 0xFFFFu);
  EXPECT_NE(realfs::read_bytes(trash("info/x.txt.4.trashinfo"))
                .find("Path=" + mTree.root() + "/c/x.txt\n"),
            std::string::npos);
}

TEST_F(TrashTest, FoldersAndLinksMoveWhole) {
  mTree.folder("tree/sub");
  mTree.write("tree/sub/f", "f");
  // The link points at the tree folder, so moving it must move only the link.
  ASSERT_EQ(::symlink(mTree.at("tree").c_str(), mTree.at("link").c_str()), 0);
  ASSERT_TRUE(move(mTree.at("link")));
  // The link's target is untouched.
  EXPECT_EQ(realfs::read_bytes(mTree.at("tree/sub/f")), "f");
  // Backslashes act as separators and the trailing "sub\.." resolves to tree itself, which then
  // moves whole.
  ASSERT_TRUE(move(mTree.root() + "\\tree\\sub\\..\\"));
  EXPECT_EQ(realfs::read_bytes(trash("files/tree/sub/f")), "f");
  EXPECT_EQ(realfs::mode_bits(mTree.at("tree")), 0xFFFFu);
}

TEST_F(TrashTest, FailuresLeaveEverythingInPlace) {
  // Creates the data folder so that "data" exists and only the self-containment rule can refuse
  // it.
  mTree.folder("data/share");
  EXPECT_FALSE(move(mTree.at("missing")));
  EXPECT_FALSE(move(""));
  EXPECT_FALSE(move("/"));
  // The trash cannot swallow the folder that holds it.
  EXPECT_FALSE(move(mTree.at("data")));
  // The refused folder is still there, and no info record is left behind.
  EXPECT_NE(realfs::mode_bits(mTree.at("data")), 0xFFFFu);
  EXPECT_EQ(realfs::mode_bits(trash("info/data.trashinfo")), 0xFFFFu);
}

TEST_F(TrashTest, UnusableTrashIsAnError) {
  const std::string file = mTree.write("f", "x");
  mTree.folder("data/share");
  // A regular file where the Trash folder should be makes the trash unusable.
  mTree.write("data/share/Trash", "a file in the way");
  EXPECT_FALSE(move(file));
  EXPECT_EQ(realfs::read_bytes(file), "x");
}

// Runs trash-list, the command-line client of the freedesktop.org trash,
// with this process's environment; nullopt when it is not installed.
std::optional<std::vector<std::string>> trash_list_lines() {
  // Uses the shell's command -v to find out whether trash-list is on PATH.
  if (std::system("command -v trash-list >/dev/null 2>&1") != 0)
    return std::nullopt;
  std::vector<std::string> lines;
  FILE* pipe = ::popen("trash-list 2>/dev/null", "r");
  if (pipe == nullptr)
    return std::nullopt;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    // Each output line is stored without its trailing newline.
    lines.push_back(line);
  }
  ::pclose(pipe);
  return lines;
}

std::string info_line(const std::string& info, const std::string& key) {
  std::smatch m;
  // Matches the key only at the start of the text or of a line and returns its value, or an empty
  // string when the key is absent.
  return std::regex_search(info, m, std::regex("(?:^|\n)" + key + "=([^\n]*)")) ? m[1].str()
                                                                                : std::string();
}

// The line trash-list prints for an item: its deletion date and where it was.
std::string listed_as(const std::string& info, const std::string& original) {
  // For example DeletionDate=2024-05-06T07:08:09 and /t/b/x y.txt give "2024-05-06 07:08:09 /t/b/x
  // y.txt".
  std::string date = info_line(info, "DeletionDate");
  std::replace(date.begin(), date.end(), 'T', ' ');
  return date + " " + original;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

constexpr const char* kNoTrashCli = "trash-cli is not installed (setup.sh installs it)";

TEST_F(TrashTest, AnotherClientListsWhatWeTrashedBesideItsOwn) {
  if (std::system("command -v trash-put >/dev/null 2>&1") != 0)
    GTEST_SKIP() << kNoTrashCli;
  for (const char* folder : {"a", "b", "c"}) {
    mTree.folder(folder);
    mTree.write(std::string(folder) + "/x y.txt", folder);
  }
  // trash-put trashes a first, so it takes the bare name; our moves must number around it.
  ASSERT_EQ(std::system(("trash-put '" + mTree.at("a/x y.txt") + "'").c_str()), 0);
  ASSERT_TRUE(move(mTree.at("b/x y.txt")));
  ASSERT_TRUE(move(mTree.at("c/x y.txt")));
  EXPECT_EQ(realfs::read_bytes(trash("files/x y.txt")), "a");
  EXPECT_EQ(realfs::read_bytes(trash("files/x y.txt.2")), "b");
  EXPECT_EQ(realfs::read_bytes(trash("files/x y.txt.3")), "c");

  const std::optional<std::vector<std::string>> listed = trash_list_lines();
  ASSERT_TRUE(listed) << kNoTrashCli;
  for (const char* folder : {"b", "c"}) {
    // Maps each folder to the entry its move produced above.
    const std::string entry = folder == std::string("b") ? "x y.txt.2" : "x y.txt.3";
    const std::string info = realfs::read_bytes(trash("info/" + entry + ".trashinfo"));
    EXPECT_TRUE(contains(*listed, listed_as(info, mTree.at(std::string(folder) + "/x y.txt"))))
        << info;
  }
  // All three items, including the one trash-put trashed, show up under the temporary tree.
  EXPECT_EQ(std::count_if(listed->begin(), listed->end(),
                          [&](const std::string& line) {
                            return line.find(mTree.root() + "/") != std::string::npos;
                          }),
            3);
}

TEST_F(TrashTest, NamesNearTheLimitGetShortUniqueEntries) {
  // 254 bytes of two-byte characters: a cut may fall inside one.
  std::string name;
  // 127 two-byte characters make a 254-byte name.
  for (int i = 0; i < 127; ++i)
    name += "\xC3\x84";
  // 250 bytes (125 whole characters) plus "zz": 252 bytes that share a long prefix with name.
  const std::string other = name.substr(0, 250) + "zz";
  for (const char* folder : {"a", "b"})
    mTree.write(mTree.folder(folder).substr(mTree.root().size() + 1) + "/" + name, folder);
  mTree.write(other, "other");
  ASSERT_TRUE(move(mTree.at("a/" + name)));
  ASSERT_TRUE(move(mTree.at("b/" + name)));
  ASSERT_TRUE(move(mTree.at(other)));

  const std::string entry = fs::detail::trash_entry_name(name);
  const std::string otherEntry = fs::detail::trash_entry_name(other);
  EXPECT_NE(entry, otherEntry);
  for (const std::string& kept : {entry, otherEntry}) {
    // Even with a six-digit collision number and the .trashinfo suffix, the info file name fits
    // NAME_MAX.
    EXPECT_LE(kept.size() + std::strlen(".100000.trashinfo"), std::size_t{NAME_MAX});
    // The cut keeps only whole two-byte characters, then a tilde and eight hex digits, so
    // different long names get different entries.
    EXPECT_TRUE(std::regex_match(kept, std::regex("(\xC3\x84)+~[0-9a-f]{8}"))) << kept;
  }
  EXPECT_EQ(realfs::read_bytes(trash("files/" + entry)), "a");
  EXPECT_EQ(realfs::read_bytes(trash("files/" + entry + ".2")), "b");
  EXPECT_EQ(realfs::read_bytes(trash("files/" + otherEntry)), "other");
  // The original name stays whole.
  const std::string info = realfs::read_bytes(trash("info/" + entry + ".2.trashinfo"));
  // trash_info_text with a placeholder date is used only for the Path it encodes from the full,
  // uncut name.
  EXPECT_EQ(info_line(info, "Path"),
            info_line(fs::detail::trash_info_text(mTree.at("b/" + name), "-"), "Path"));
  // 238 bytes plus the 17 bytes of ".100000.trashinfo" is 255, NAME_MAX on Linux, so such a name
  // is kept unchanged.
  EXPECT_EQ(fs::detail::trash_entry_name(name.substr(0, 238)), name.substr(0, 238));
}

TEST(TopDirectoryTrashTest, SharedTrashOnlyWhenStickyAndNoLink) {
  // The per-user folder names end in the numeric user id.
  const std::string uid = std::to_string(::getuid());
  struct Case {
    const char* what;
    void (*prepare)(realfs::TempTree& top, const std::string& uid);
    std::string expected; // relative to the top directory; empty: none
  };
  const Case cases[] = {
      {"no .Trash", [](realfs::TempTree&, const std::string&) {}, ".Trash-" + uid},
      {"sticky .Trash",
       [](realfs::TempTree& top, const std::string&) {
         ::chmod(top.folder(".Trash").c_str(), 01777);
       },
       ".Trash/" + uid},
      {"not sticky",
       [](realfs::TempTree& top, const std::string&) {
         ::chmod(top.folder(".Trash").c_str(), 0777);
       },
       ".Trash-" + uid},
      {"a link to a sticky folder",
       [](realfs::TempTree& top, const std::string&) {
         ::chmod(top.folder("shared").c_str(), 01777);
         ::symlink("shared", top.at(".Trash").c_str());
       },
       ".Trash-" + uid},
      {"the user's folder in it a link",
       [](realfs::TempTree& top, const std::string& uid) {
         ::chmod(top.folder(".Trash").c_str(), 01777);
         // The link target exists, so only the fact that it is a link can rule out the shared
         // trash.
         top.folder("elsewhere");
         ::symlink("../elsewhere", top.at(".Trash/" + uid).c_str());
       },
       ".Trash-" + uid},
      {"neither",
       [](realfs::TempTree& top, const std::string& uid) {
         // With no .Trash and a file at .Trash-uid, neither folder can be used and the result is
         // empty.
         top.write(".Trash-" + uid, "a file in the way");
       },
       ""},
  };
  // Each case gets a fresh top directory.
  for (const Case& c : cases) {
    realfs::TempTree top;
    c.prepare(top, uid);
    const std::string trash = fs::detail::top_directory_trash(top.root());
    EXPECT_EQ(trash, c.expected.empty() ? "" : top.at(c.expected)) << c.what;
    // Whichever trash is chosen, it and its files and info folders end up with mode 0700.
    if (!trash.empty()) {
      for (const std::string& made : {trash, trash + "/files", trash + "/info"})
        EXPECT_EQ(realfs::mode_bits(made), 0700u) << c.what << ": " << made;
    }
  }
}

// A folder of our own on a file system other than the temporary folder's,
// and what the trash there held before.
class OtherFileSystem {
public:
  // Used only when it is a separate mount from /dev and from the temporary folder.
  static constexpr const char* kMountPoint = "/dev/shm";

  OtherFileSystem() {
    struct stat top {
    }, above{}, temp{};
    // Comparing st_dev values tells whether each path lies on a different file system; when any
    // check fails, mFolder stays empty and the test skips.
    if (::stat(kMountPoint, &top) != 0 || ::stat("/dev", &above) != 0 ||
        ::stat(std::filesystem::temp_directory_path().c_str(), &temp) != 0 ||
        top.st_dev == above.st_dev || top.st_dev == temp.st_dev)
      return;
    // mkdtemp replaces the XXXXXX in place, giving a unique folder name.
    std::string pattern = std::string(kMountPoint) + "/fsreal-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
      mFolder = pattern;
  }
  ~OtherFileSystem() {
    std::error_code ignored;
    if (!mFolder.empty())
      std::filesystem::remove_all(mFolder, ignored);
    // Removes only the entries this test registered with willHold, from the mount's trash recorded
    // by trash().
    for (const std::string& entry : mEntries) {
      std::filesystem::remove_all(mTrash + "/files/" + entry, ignored);
      std::filesystem::remove(mTrash + "/info/" + entry + ".trashinfo", ignored);
    }
    // Only empty folders go: the trash may hold others' items.
    for (const char* folder : {"/files", "/info", ""})
      ::rmdir((mTrash + folder).c_str());
  }
  // Not copyable, since a copy would run the cleanup twice.
  OtherFileSystem(const OtherFileSystem&) = delete;
  OtherFileSystem& operator=(const OtherFileSystem&) = delete;

  const std::string& folder() const { return mFolder; }
  // Remembers the trash so that the destructor can clean it.
  std::string trash() {
    mTrash = fs::detail::top_directory_trash(kMountPoint);
    return mTrash;
  }
  void willHold(const std::string& entry) { mEntries.push_back(entry); }

private:
  std::string mFolder;
  std::string mTrash;
  std::vector<std::string> mEntries;
};

TEST_F(TrashTest, ItemsOfAnotherMountGoToThatMountsTrash) {
  OtherFileSystem other;
  if (other.folder().empty())
    GTEST_SKIP() << "no second writable file system: " << OtherFileSystem::kMountPoint
                 << " is missing, not a mount of its own or the temporary folder's";
  const std::string trash = other.trash();
  ASSERT_FALSE(trash.empty());
  // A name of its own, so that leftovers in the shared trash never collide.
  const std::string leaf = other.folder().substr(other.folder().rfind('/') + 1);
  const std::string name = leaf + " f.txt";
  // Registered before the moves, so that cleanup happens even when an assertion stops the test.
  other.willHold(name);
  other.willHold(leaf + "-folder");
  std::ofstream(other.folder() + "/" + name, std::ios::binary) << "on the other mount";
  std::filesystem::create_directory(other.folder() + "/" + leaf + "-folder");
  ASSERT_TRUE(move(other.folder() + "/" + name));
  ASSERT_TRUE(move(other.folder() + "/" + leaf + "-folder"));

  EXPECT_EQ(realfs::read_bytes(trash + "/files/" + name), "on the other mount");
  // Nothing was recorded in the home trash.
  EXPECT_EQ(realfs::mode_bits(this->trash("info/" + name + ".trashinfo")), 0xFFFFu);
  const std::string info = realfs::read_bytes(trash + "/info/" + name + ".trashinfo");
  // The recorded Path is relative to the mount's top directory: the temporary folder's name, then
  // the file name.
  EXPECT_EQ(info_line(info, "Path"),
            info_line(fs::detail::trash_info_text(leaf + "/" + name, "-"), "Path"))
      << "relative to the mount's top directory";

  const std::optional<std::vector<std::string>> listed = trash_list_lines();
  if (!listed)
    GTEST_SKIP() << kNoTrashCli;
  // trash-list still shows the absolute original path.
  EXPECT_TRUE(contains(*listed, listed_as(info, other.folder() + "/" + name)));
  const std::string folderInfo = realfs::read_bytes(trash + "/info/" + leaf + "-folder.trashinfo");
  EXPECT_TRUE(contains(*listed, listed_as(folderInfo, other.folder() + "/" + leaf + "-folder")));
}

} // namespace
