/*
 * Tests copy_file and the tree-walking copy on a real temporary tree. Areas covered: overwrite
 * rules, replacement through a file beside the target, crossing to another file system, flat and
 * recursive folder copies with a filter, links, special files, and names whose bytes a path can't
 * hold. Also covered: taking back everything made after a failure, refusing a folder copied into
 * itself, and aborting on unsupported options. The fixture records each visitor call relative to
 * the tree root. raw_tree reads results through readdir and lstat, so names and link targets are
 * compared byte for byte without passing through path.
 */
#include "quorvan/filesystem/Copy.h"

#include "FsopsTestSupport.h"
#include "quorvan/testing/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = quorvan::filesystem;
using fs::copy_options;
using fs::path;
using namespace fsops;

namespace {

class CopyTest : public ::testing::Test {
protected:
  // Copies with a filter that takes everything and records the visits,
  // relative to the tree.
  std::error_code copy(
      const std::string& from, const std::string& to, copy_options options,
      const fs::path_filter& filter = [](const path&) { return true; }) {
    std::error_code ec;
    fs::copy(
        path(tree.at(from)), path(tree.at(to)), options, filter,
        [&](const path& a, const path& b) { visits.push_back(relative(a) + " > " + relative(b)); },
        ec);
    return ec;
  }
  // Drops the root and the '/' after it. For example, with root "/t", "/t/dst/f1" becomes
  // "dst/f1". The path must lie inside the tree.
  std::string relative(const path& p) const { return p.string().substr(tree.root().size() + 1); }

  TempTree tree;
  std::vector<std::string> visits;
};

// What lies below \p folder as readdir gives it: relative name bytes to the
// contents of a file, "<dir>" or "-> " and a link's target.
void raw_tree(const std::string& folder, const std::string& prefix,
              std::map<std::string, std::string>& out) {
  // A folder that can't be opened, such as a missing one, leaves the map empty. Later tests use
  // that to tell whether a destination exists.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string full = folder + "/" + name;
    struct stat info {};
    ::lstat(full.c_str(), &info);
    if (S_ISDIR(info.st_mode)) {
      out[prefix + name] = "<dir>";
      raw_tree(full, prefix + name + "/", out);
    } else if (S_ISLNK(info.st_mode)) {
      char target[4096];
      // readlink writes no terminating NUL, so the length comes from size, and a failure gives an
      // empty target.
      const ssize_t size = ::readlink(full.c_str(), target, sizeof target);
      out[prefix + name] = "-> " + std::string(target, size > 0 ? size : 0);
    } else {
      out[prefix + name] = read_bytes(full);
    }
  }
  ::closedir(dir);
}

std::map<std::string, std::string> raw_tree(const std::string& folder) {
  std::map<std::string, std::string> out;
  raw_tree(folder, "", out);
  return out;
}

TEST_F(CopyTest, CopyFileRefusesAnExistingTargetUnlessOverwriting) {
  tree.write("a", "new");
  tree.write("b", "old");
  std::error_code ec;
  // Without overwrite_existing, an existing target fails with file_exists and keeps its old
  // contents.
  EXPECT_FALSE(fs::copy_file(path(tree.at("a")), path(tree.at("b")), copy_options::none, ec));
  EXPECT_EQ(ec, std::errc::file_exists);
  EXPECT_EQ(read_bytes(tree.at("b")), "old");

  const copy_options overwriting[] = {copy_options::overwrite_existing,
                                      copy_options::overwrite_existing | copy_options::synchronize,
                                      copy_options::overwrite_existing |
                                          copy_options::synchronize_data};
  for (copy_options options : overwriting) {
    tree.write("b", "old");
    EXPECT_TRUE(fs::copy_file(path(tree.at("a")), path(tree.at("b")), options, ec));
    EXPECT_FALSE(ec);
    EXPECT_EQ(read_bytes(tree.at("b")), "new");
  }
  // A missing source reports ENOENT even though the ec from the loop above is reused.
  EXPECT_FALSE(fs::copy_file(path(tree.at("missing")), path(tree.at("c")), copy_options::none, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(CopyTest, CopyFileCrossesFileSystemsAndLeavesNoDebris) {
  tree.write("a", "bytes");
  tree.folder("dir");
  std::error_code ec;
  // A failed copy leaves no target behind.
  EXPECT_FALSE(fs::copy_file(path(tree.at("dir")), path(tree.at("b")), copy_options::none, ec));
  EXPECT_EQ(ec, std::errc::is_a_directory);
  EXPECT_FALSE(std::filesystem::exists(tree.at("b")));
  // Nor does a replacing one: it goes through a file beside the target.
  tree.write("c", "old");
  EXPECT_TRUE(
      fs::copy_file(path(tree.at("a")), path(tree.at("c")), copy_options::overwrite_existing, ec));
  // Three entries remain (a, dir and c), so no temporary file is left beside c.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.root()),
                          std::filesystem::directory_iterator()),
            3);
  // Copying a file onto itself fails even with overwriting, and the bytes survive.
  EXPECT_FALSE(
      fs::copy_file(path(tree.at("a")), path(tree.at("a")), copy_options::overwrite_existing, ec));
  EXPECT_EQ(read_bytes(tree.at("a")), "bytes");

  // An empty name means no second file system is reachable. On a real one, mode 0640 must survive
  // the crossing.
  const std::string target = other_file_system_item(tree.root(), "fsops-copy");
  if (target.empty())
    GTEST_SKIP() << "no second file system to copy to";
  set_mode(tree.at("a"), 0640);
  EXPECT_TRUE(fs::copy_file(path(tree.at("a")), path(target), copy_options::none, ec));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(read_bytes(target), "bytes");
  EXPECT_EQ(mode_bits(target), 0640u);
  std::filesystem::remove(target);
}

TEST_F(CopyTest, FileIntoAnExistingFolderKeepsItsName) {
  tree.write("a.txt", "abc");
  tree.folder("dest");
  // The visitor sees the final target, dest/a.txt, not the folder given.
  EXPECT_FALSE(copy("a.txt", "dest", copy_options::none));
  EXPECT_EQ(read_bytes(tree.at("dest/a.txt")), "abc");
  EXPECT_EQ(visits, std::vector<std::string>{"a.txt > dest/a.txt"});

  EXPECT_FALSE(copy("a.txt", "b.txt", copy_options::none));
  EXPECT_EQ(read_bytes(tree.at("b.txt")), "abc");
}

TEST_F(CopyTest, FolderWithoutRecursionTakesOnlyItsFiles) {
  tree.write("src/f1", "1");
  tree.write("src/sub/f2", "2");
  // Without recursive, only the folder and its direct files are made. The folder itself is visited
  // first.
  EXPECT_FALSE(copy("src", "dst", copy_options::none));
  EXPECT_EQ(read_bytes(tree.at("dst/f1")), "1");
  EXPECT_FALSE(std::filesystem::exists(tree.at("dst/sub")));
  EXPECT_EQ(visits, (std::vector<std::string>{"src > dst", "src/f1 > dst/f1"}));
}

TEST_F(CopyTest, RecursiveCopyTakesTheTreeAndAsksTheFilter) {
  tree.write("src/f1", "1");
  tree.write("src/sub/f2", "2");
  tree.write("src/sub/skip", "3");
  tree.write("src/\xC3\xA4\xE2\x82\xAC", "4");
  // The filter gets source paths; here any entry named "skip" is left out.
  const auto not_skip = [](const path& p) { return fs::leaf_name(p).native() != u"skip"; };
  EXPECT_FALSE(copy("src", "dst", copy_options::recursive, not_skip));
  EXPECT_EQ(read_bytes(tree.at("dst/sub/f2")), "2");
  EXPECT_EQ(read_bytes(tree.at("dst/\xC3\xA4\xE2\x82\xAC")), "4");
  EXPECT_FALSE(std::filesystem::exists(tree.at("dst/sub/skip")));
  EXPECT_EQ(visits.size(), 5u); // dst, f1, the non-ASCII file, sub, f2

  // directories_only copies the folders alone.
  visits.clear();
  EXPECT_FALSE(copy("src", "dirs", copy_options::recursive | copy_options::directories_only));
  EXPECT_TRUE(std::filesystem::is_directory(tree.at("dirs/sub")));
  EXPECT_FALSE(std::filesystem::exists(tree.at("dirs/f1")));
  EXPECT_EQ(visits, (std::vector<std::string>{"src > dirs", "src/sub > dirs/sub"}));
}

TEST_F(CopyTest, ALinkBecomesALinkToTheSource) {
  tree.write("target", "t");
  symlink_to("target", tree.at("link"));
  EXPECT_FALSE(copy("link", "copy", copy_options::none));
  // The copy links to the source link's own full path, not to that link's target "target".
  EXPECT_EQ(std::filesystem::read_symlink(tree.at("copy")), tree.at("link"));
  EXPECT_EQ(visits, std::vector<std::string>{"link > copy"});
  // With directories_only, no link is made at copy2.
  EXPECT_FALSE(copy("link", "copy2", copy_options::directories_only));
  EXPECT_FALSE(std::filesystem::is_symlink(tree.at("copy2")));
}

TEST_F(CopyTest, RefusedSourceIsLeftAlone) {
  tree.write("a", "x");
  // A source the filter refuses is no error: nothing is made and nothing is visited.
  EXPECT_FALSE(copy("a", "b", copy_options::none, [](const path&) { return false; }));
  EXPECT_FALSE(std::filesystem::exists(tree.at("b")));
  EXPECT_TRUE(visits.empty());
}

TEST_F(CopyTest, MissingAndSpecialSources) {
  EXPECT_EQ(copy("missing", "b", copy_options::none),
            std::make_error_code(std::errc::no_such_file_or_directory));
  ASSERT_EQ(::mkfifo(tree.at("fifo").c_str(), 0600), 0);
  // A fifo is neither file, folder nor link, and is refused with not_supported.
  EXPECT_EQ(copy("fifo", "b", copy_options::none), std::make_error_code(std::errc::not_supported));
}

TEST_F(CopyTest, FirstFailureEndsTheFolderCopy) {
  tree.write("src/f1", "1");
  tree.folder("dst");
  tree.write("dst/f1", "old");
  // Without overwriting, the first existing file stops the copy and keeps its contents.
  EXPECT_EQ(copy("src", "dst", copy_options::none), std::errc::file_exists);
  EXPECT_EQ(read_bytes(tree.at("dst/f1")), "old");
}

TEST_F(CopyTest, NamesAPathCannotHoldAreCopiedByTheirBytes) {
  tree.folder("src/sub");
  // raw_write bypasses path, so names with backslashes and raw bytes reach the disk as written.
  raw_write(tree.at("src/back\\slash.wav"), "1");
  raw_write(tree.at("src/bad\xFFname.wav"), "22");
  ASSERT_EQ(::mkdir(tree.at("src/sub/odd\\dir\xFE").c_str(), 0755), 0);
  raw_write(tree.at("src/sub/odd\\dir\xFE/inner\xC3"), "333");
  tree.write("src/sub/plain.wav", "4444");
  symlink_to("sub/plain.wav", tree.at("src/link\\name"));
  EXPECT_FALSE(copy("src", "dst", copy_options::recursive));

  std::map<std::string, std::string> expected = raw_tree(tree.at("src"));
  // A link is copied as a link to the source entry.
  expected["link\\name"] = "-> " + tree.at("src/link\\name");
  EXPECT_EQ(raw_tree(tree.at("dst")), expected);
  // The 7 entries are the two top files, sub, the odd folder, its inner file, plain.wav and the
  // link. The 8 visits are those 7 plus the src folder itself.
  EXPECT_EQ(expected.size(), 7u);
  EXPECT_EQ(visits.size(), 8u); // the copies of the folders, files and the link
}

TEST_F(CopyTest, FailedCopyTakesBackWhatItMade) {
  // Each case gets a fresh source, with one entry whose name has a raw byte, so rollback must
  // remove byte-exact names too.
  const auto make_source = [this](const std::string& src) {
    tree.write(src + "/a.wav", "a");
    tree.write(src + "/sub/b.wav", "b");
    raw_write(tree.at(src + "/sub/bad\xFF.wav"), "c");
    tree.write(src + "/sub/deeper/d.wav", "d");
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string& src)> spoil; // the entry that fails
    std::errc error;
  };
  std::vector<Case> cases = {
      {"a fifo",
       [this](const std::string& src) {
         ::mkfifo(tree.at(src + "/sub/deeper/fifo").c_str(), 0600);
         return tree.at(src + "/sub/deeper/fifo");
       },
       std::errc::not_supported},
      {"a target in the way",
       [this](const std::string& src) {
         // The destination is made beforehand with a file of its own. Rollback must keep it and
         // its contents.
         tree.folder("dst-" + src);
         tree.write("dst-" + src + "/sub/b.wav", "mine");
         return tree.at(src + "/sub/b.wav");
       },
       std::errc::file_exists},
  };
  // The owner's bits do not stop root.
  if (!running_as_root())
    cases.push_back({"an unreadable file",
                     [this](const std::string& src) {
                       set_mode(tree.at(src + "/sub/deeper/d.wav"), 0);
                       return tree.at(src + "/sub/deeper/d.wav");
                     },
                     std::errc::permission_denied});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index, taken from its address in the vector, gives each case its own source and
    // destination names.
    const std::string src = std::string("src-") + std::to_string(&c - cases.data());
    make_source(src);
    const std::string failing = c.spoil(src);
    const std::string dst = "dst-" + src;
    // Snapshot of the destination before copying; empty when it does not exist yet.
    const auto before = raw_tree(tree.at(dst));
    std::error_code ec;
    std::string failed;
    visits.clear();
    fs::copy(
        path(tree.at(src)), path(tree.at(dst)), copy_options::recursive,
        [](const path&) { return true; },
        [&](const path& a, const path&) { visits.push_back(relative(a)); }, ec, failed);
    EXPECT_EQ(ec, c.error);
    EXPECT_EQ(failed, failing);
    // When the destination was new, at least one entry was visited. This shows the copy had begun
    // and was taken back, rather than stopping before it started.
    if (before.empty()) {
      EXPECT_FALSE(visits.empty());
    }
    // Nothing it made is left; what was there stays.
    EXPECT_EQ(raw_tree(tree.at(dst)), before);
    // The destination exists afterwards only if it existed before.
    EXPECT_EQ(std::filesystem::exists(tree.at(dst)), !before.empty());
  }
}

TEST_F(CopyTest, FullDiskMidwayLeavesNoCopy) {
  tree.write("src/a.wav", std::string(1000, 'a'));
  raw_write(tree.at("src/bad\xFF.wav"), "b");
  tree.write("src/sub/big.wav", std::string(256 * 1024, 'x'));
  tree.write("src/sub/z.wav", "z");
  std::error_code ec;
  std::string failed;
  {
    // A 64 KiB file size limit lets the 1000-byte file through but fails the 256 KiB one with
    // file_too_large. Everything already copied, including dst, is then removed.
    const quorvan::testing::ScopedFileSizeLimit full(64 * 1024);
    fs::copy(
        path(tree.at("src")), path(tree.at("dst")), copy_options::recursive,
        [](const path&) { return true; }, fs::copy_visitor(), ec, failed);
  }
  EXPECT_EQ(ec, std::errc::file_too_large);
  EXPECT_EQ(failed, tree.at("src/sub/big.wav"));
  EXPECT_FALSE(std::filesystem::exists(tree.at("dst")));
}

// A folder copied into itself would copy its own copy on and on, a level
// deeper each time; it is refused before anything is made, however the
// destination is spelled. A folder beside it is another folder, whatever its
// name begins with.
TEST_F(CopyTest, FolderIntoItselfIsRefusedBeforeAnythingIsMade) {
  tree.write("a/b/f.wav", "1");
  tree.write("a/b/sub/g.wav", "2");
  // "in" points at a/b/sub and "up" points back at a. So "in/copy" lands inside a/b,
  // "a/b/sub/up/b/x" is a/b/x, and "in/up/copy2" is a/copy2, beside a/b.
  symlink_to(tree.at("a/b/sub"), tree.at("in"));
  symlink_to(tree.at("a"), tree.at("a/b/sub/up"));
  const struct {
    const char* to;
    bool refused;
  } cases[] = {
      {"a/b", true},
      {"a/b/copy", true},
      {"a/b/sub", true},
      {"a/b/sub/copy", true},
      {"a/b/sub/../copy", true},
      {"in/copy", true},
      {"a/b/sub/up/b/x", true},
      {"a/bc", false},
      {"a/b/../copy", false},
      {"in/up/copy2", false},
  };
  const auto source = raw_tree(tree.at("a/b"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    visits.clear();
    std::error_code ec;
    std::string failed;
    fs::copy(
        path(tree.at("a/b")), path(tree.at(c.to)), copy_options::recursive,
        [](const path&) { return true; },
        [&](const path& from, const path&) { visits.push_back(relative(from)); }, ec, failed);
    // The source is unchanged after every case. Accepted copies land in a, beside a/b, never
    // inside it.
    EXPECT_EQ(raw_tree(tree.at("a/b")), source);
    if (c.refused) {
      EXPECT_EQ(ec, std::errc::invalid_argument);
      // The error names the destination as given.
      EXPECT_EQ(failed, tree.at(c.to));
      EXPECT_TRUE(visits.empty());
    } else {
      EXPECT_FALSE(ec) << ec.message() << " " << failed;
      // Five visits: a/b, f.wav, sub, g.wav, and the link "up", which is copied as a link rather
      // than followed.
      EXPECT_EQ(visits.size(), 5u);
    }
  }
}

TEST_F(CopyTest, EmptyFilterThrows) {
  tree.write("a", "x");
  std::error_code ec;
  // An empty path_filter is called rather than checked, so std::function throws bad_function_call.
  EXPECT_THROW(
      fs::copy(path(tree.at("a")), path(tree.at("b")), copy_options::none, fs::path_filter(), ec),
      std::bad_function_call);
}

using CopyDeathTest = CopyTest;

TEST_F(CopyDeathTest, UnsupportedOptionsAbort) {
  std::error_code ec;
  // Unsupported options end the process with a message that names an option.
  EXPECT_DEATH(fs::copy(path("a"), path("b"), copy_options::create_symlinks, ec),
               "copy_options::create_hard_links");
  EXPECT_DEATH(fs::copy_file(path("a"), path("b"), copy_options::update_existing, ec),
               "copy_options::update_existing");
}

} // namespace
