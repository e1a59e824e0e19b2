#include "quorvan/filesystem/Trash.h"

#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace fs = quorvan::filesystem;

namespace {

const std::error_code kEio(EIO, std::generic_category());

TEST(TrashInfoTest, PathIsPercentEncoded) {
  EXPECT_EQ(fs::detail::trash_info_text("/home/a b/Grüße%#?.txt", "2024-05-06T07:08:09"),
            "[Trash Info]\n"
            "Path=/home/a%20b/Gr%C3%BC%C3%9Fe%25%23%3F.txt\n"
            "DeletionDate=2024-05-06T07:08:09\n");
}

// Each test gets its own data folder with no trash in it yet.
class TrashTest : public ::testing::Test {
protected:
  std::string trash(const std::string& relative) const { return mData + "/Trash/" + relative; }
  bool move(const std::string& item) {
    std::error_code ec = kEio;
    const bool moved = fs::detail::disk_move_to_trash(fs::path(item), ec);
    EXPECT_EQ(moved, !ec) << item;
    return moved;
  }

  realfs::TempTree mTree;
  std::string mData = mTree.at("data/share");
  realfs::ScopedVariable mVariable{"XDG_DATA_HOME", mData};
};

TEST_F(TrashTest, MovesAFileAndRecordsWhereItWas) {
  const std::string file = mTree.write("Ünïcode name.txt", "keep me");
  ASSERT_TRUE(move(file));
  EXPECT_EQ(realfs::mode_bits(file), 0xFFFFu);
  EXPECT_EQ(realfs::read_bytes(trash("files/Ünïcode name.txt")), "keep me");

  const std::string info = realfs::read_bytes(trash("info/Ünïcode name.txt.trashinfo"));
  const std::string expected_path = mTree.root() + "/%C3%9Cn%C3%AFcode%20name.txt";
  EXPECT_TRUE(std::regex_match(
      info, std::regex("\\[Trash Info\\]\nPath=" + expected_path +
                       "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << info;
  for (const char* made : {"", "files", "info"})
    EXPECT_EQ(realfs::mode_bits(trash(made)), 0700u) << made;
}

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
  EXPECT_EQ(realfs::mode_bits(trash("info/x.txt.3.trashinfo")), 0xFFFFu);
  EXPECT_NE(realfs::read_bytes(trash("info/x.txt.4.trashinfo"))
                .find("Path=" + mTree.root() + "/c/x.txt\n"),
            std::string::npos);
}

TEST_F(TrashTest, FoldersAndLinksMoveWhole) {
  mTree.folder("tree/sub");
  mTree.write("tree/sub/f", "f");
  ASSERT_EQ(::symlink(mTree.at("tree").c_str(), mTree.at("link").c_str()), 0);
  ASSERT_TRUE(move(mTree.at("link")));
  EXPECT_EQ(realfs::read_bytes(mTree.at("tree/sub/f")), "f");
  ASSERT_TRUE(move(mTree.root() + "\\tree\\sub\\..\\"));
  EXPECT_EQ(realfs::read_bytes(trash("files/tree/sub/f")), "f");
  EXPECT_EQ(realfs::mode_bits(mTree.at("tree")), 0xFFFFu);
}

TEST_F(TrashTest, FailuresLeaveEverythingInPlace) {
  mTree.folder("data/share");
  EXPECT_FALSE(move(mTree.at("missing")));
  EXPECT_FALSE(move(""));
  EXPECT_FALSE(move("/"));
  // The trash cannot swallow the folder that holds it.
  EXPECT_FALSE(move(mTree.at("data")));
  EXPECT_NE(realfs::mode_bits(mTree.at("data")), 0xFFFFu);
  EXPECT_EQ(realfs::mode_bits(trash("info/data.trashinfo")), 0xFFFFu);
}

TEST_F(TrashTest, UnusableTrashIsAnError) {
  const std::string file = mTree.write("f", "x");
  mTree.folder("data/share");
  mTree.write("data/share/Trash", "a file in the way");
  EXPECT_FALSE(move(file));
  EXPECT_EQ(realfs::read_bytes(file), "x");
}

} // namespace
