/*
 * Tests the NFileSystem helpers and the free replacement functions against a private TempFolder.
 * It checks their results, the text ids of the TExceptions they throw, and the log lines each
 * failure writes. The name helpers are pure and are tested on literals. The disk operations run on
 * real files, with a folder under /dev/shm as a second file system. Failure paths that file
 * permissions cannot force run on FailingFileSystem, a virtual file system registered under a
 * made-up root for the life of one ScopedFailingFileSystem. The fixture collects log lines and
 * filters them for each check.
 */
#include "Kestos/files/FileUtilities.h"

#include "Kestos/errors/TException.h"
#include "errors/ExceptionTestSupport.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/testing/ThrownTextId.h"

#include "quorvan/filesystem/VirtualFilesystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
namespace stdfs = std::filesystem;
using NFileSystem::path;
using quorvan::testing::ThrownTextId;

std::string Utf8(const TString& text) {
  return text.ToUtf8String();
}

// Converts each element in order; an empty input gives an empty vector.
std::vector<std::string> Utf8(const std::vector<TString>& texts) {
  std::vector<std::string> result;
  for (const TString& text : texts)
    result.push_back(Utf8(text));
  return result;
}

void WriteFile(const stdfs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string ReadFile(const stdfs::path& file) {
  return logtest::readFile(file.string());
}

// Masks off the file-type bits, leaving only the permission bits.
stdfs::perms Mode(const stdfs::path& file) {
  return stdfs::status(file).permissions() & stdfs::perms::mask;
}

// Produces the UTF-16 native form that SReplaceFile, SDeleteFile and SMoveFile take.
std::u16string Wide(const stdfs::path& p) {
  return quorvan::filesystem::path(p.string()).native();
}

// A private folder, with the log lines of the test collected as
// "<channel>: <level>: <text>".
class FileUtilitiesTest : public ::testing::Test {
protected:
  // At gives the path type the NFileSystem helpers take; Disk gives the same location as a
  // std::filesystem path for checking results.
  path At(const std::string& name) const { return path(mFolder.At(name)); }
  stdfs::path Disk(const std::string& name) const { return mFolder.At(name); }

  // The error lines of "default" so far.
  std::vector<std::string> ErrorLines() {
    std::vector<std::string> lines = mLines.Take();
    // Keeps only lines from the default channel at error level.
    std::erase_if(lines,
                  [](const std::string& line) { return !line.starts_with("default: error: "); });
    return lines;
  }

  // The lines of SReplaceFile so far.
  std::vector<std::string> ReplaceLines() {
    std::vector<std::string> lines = mLines.Take();
    // Keeps any line that mentions SReplaceFile, whatever its channel or level.
    std::erase_if(lines, [](const std::string& line) {
      return line.find("SReplaceFile") == std::string::npos;
    });
    return lines;
  }

  // The line SReplaceFile logs on failure, ending in the errno value as a decimal number.
  static std::string FailureLine(int error) {
    return "uncond-default: info: SReplaceFile: SReplaceFile failed with error code " +
           std::to_string(error);
  }

  // A folder on another file system than the private one, or empty.
  stdfs::path OtherFileSystem() {
    struct stat root {};
    struct stat shm {};
    // The same device number, or a failed stat, means there is no second file system, and the
    // result is empty.
    if (::stat(mFolder.Root().c_str(), &root) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        root.st_dev == shm.st_dev)
      return {};
    // Held in mOther so the folder lasts as long as the fixture.
    mOther.emplace("futil-replace", "/dev/shm");
    return mOther->Root();
  }

  quorvan::testing::TempFolder mFolder{"futil"};
  std::optional<quorvan::testing::TempFolder> mOther;
  exctest::ChannelLines mLines;
};

// The replacement functions, on the same fixture.
class FileReplacementTest : public FileUtilitiesTest {};

// Reserved characters, tabs, control characters and a single leading dot each become an
// underscore. Non-ASCII letters, spaces and later dots stay, and an empty name stays empty. The
// path and TString overloads must agree on every case.
TEST(FileNamesTest, SafeFileNames) {
  const struct {
    std::u16string name;
    std::u16string safe;
  } cases[] = {
      {u".a:b?c", u"_a_b_c"}, {u"", u""},
      {u"x\ty", u"x_y"},      {u"a\\b/c*d\"e<f>g|h", u"a_b_c_d_e_f_g_h"},
      {u"..x.", u"_.x."},     {u"Caf\u00e9 \u0001\u001f", u"Caf\u00e9 __"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NFileSystem::SMakeSafeFileName(path(c.name)).native(), c.safe);
    EXPECT_EQ(NFileSystem::SMakeSafeFileName(TString(c.name)).ToStdWString(), c.safe);
  }
}

// Splitting drops "." elements and trailing separators, and turns a backslash root into "/". A
// drive gets its separator even when the path lacks one ("C:x"), a "\\server" prefix stays whole,
// and an empty path yields no elements.
TEST(FileNamesTest, SplitPath) {
  const struct {
    const char* path;
    std::vector<std::string> elements;
  } cases[] = {
      {"C:\\Users\\x", {"C:\\", "Users", "x"}},
      {"a/./b/", {"a", "b"}},
      {"/home/user/file.txt", {"/", "home", "user", "file.txt"}},
      {"\\a\\.\\b", {"/", "a", "b"}},
      {"/", {"/"}},
      {"C:x", {"C:\\", "x"}},
      {"\\\\server\\share\\f", {"\\\\server", "share", "f"}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8(NFileSystem::SSplitPath(path(c.path))), c.elements) << c.path;

  std::vector<TString> drive{TString("D:"), TString("x")};
  // Appends the separator to a bare drive element, so "D:" becomes "D:\".
  NFileSystem::SAppendDriveSeparator(drive);
  EXPECT_EQ(Utf8(drive), (std::vector<std::string>{"D:\\", "x"}));
}

TEST(FileNamesTest, PathTexts) {
  // Both separators are accepted and dot elements are resolved: "." is dropped and ".." cancels c,
  // giving a/b/d. A trailing separator is dropped, as the next line shows.
  EXPECT_EQ(Utf8(NFileSystem::SPathToGenericString(path("a\\b\\.\\c\\..\\d"))), "a/b/d");
  EXPECT_EQ(Utf8(NFileSystem::SPathToGenericString(path("C:\\x\\"))), "C:/x");
  // The leaf ignores a trailing "." element.
  EXPECT_EQ(Utf8(NFileSystem::SLeafNameString(path("a/b/."))), "b");
  EXPECT_EQ(Utf8(NFileSystem::SLeafNameString(path("a\\b.txt"))), "b.txt");
}

TEST(FileNamesTest, NumberedNames) {
  // The number is appended as "-n" after the whole name, extension included; zero or a negative
  // number leaves the name unchanged.
  EXPECT_EQ(NFileSystem::SNumberedName(path("report"), 1).string(), "report-1");
  EXPECT_EQ(NFileSystem::SNumberedName(path("/x/log.txt"), 12).string(), "/x/log.txt-12");
  EXPECT_EQ(NFileSystem::SNumberedName(path("report"), 0).string(), "report");
  EXPECT_EQ(NFileSystem::SNumberedName(path("report"), -3).string(), "report");
  // The largest int still yields its own suffix.
  EXPECT_EQ(NFileSystem::SMakeUniqueFileName(path("r"), 2147483647).string(), "r-2147483647");
}

TEST(FileNamesTest, FileTypeExtensions) {
  constexpr std::uint32_t kWave = 1;       // ".wav"
  constexpr std::uint32_t kBroadcast = 69; // ".bwf", ".rf64"
  // A matching extension is recognised without regard to case. A dot in a folder name is not an
  // extension. A wrong extension is kept and the type's first extension is appended, so "b.wav" of
  // the broadcast type becomes "b.wav.bwf". Type 0 leaves any name alone.
  const struct {
    const char* path;
    std::uint32_t type;
    const char* result;
  } cases[] = {
      {"a.mp3", 0, "a.mp3"},
      {"noext", 0, "noext"},
      {"A.WAV", kWave, "A.WAV"},
      {"a.mp3", kWave, "a.mp3.wav"},
      {"dir.x/take", kWave, "dir.x/take.wav"},
      {"b.RF64", kBroadcast, "b.RF64"},
      {"b.bwf", kBroadcast, "b.bwf"},
      {"b.wav", kBroadcast, "b.wav.bwf"},
      {"folder", 71, "folder"}, // a type without extensions
      {"x.txt", 52, "x.txt"},   // a number without a row
  };
  for (const auto& c : cases)
    EXPECT_EQ(NFileSystem::SEnsureFileTypeExtension(path(c.path), c.type).string(), c.result)
        << c.path << " " << c.type;

  // An extension that is no valid UTF-16 is compared, never a failure.
  const std::u16string broken = u"x.\xD800";
  EXPECT_EQ(NFileSystem::SEnsureFileTypeExtension(path(broken), kWave).native(), broken + u".wav");
}

TEST_F(FileUtilitiesTest, CreateDirectories) {
  const path nested = At("a/b/c");
  // Returns the path it was given, also when the folders already exist, and logs nothing in either
  // case.
  EXPECT_EQ(NFileSystem::SCreateDirectories(nested), nested);
  EXPECT_TRUE(stdfs::is_directory(Disk("a/b/c")));
  EXPECT_EQ(NFileSystem::SCreateDirectories(nested), nested);
  EXPECT_TRUE(ErrorLines().empty());

  WriteFile(Disk("file"), "x");
  // A regular file in the middle of the path makes creation fail.
  const path blocked = At("file/sub");
  EXPECT_EQ(ThrownTextId<TException>([&] { NFileSystem::SCreateDirectories(blocked); }),
            "sErrorCantCreateDirectory");
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string expected =
      "default: error: failed to create directories \"" + blocked.string() + "\": ";
  EXPECT_TRUE(lines[0].starts_with(expected)) << lines[0];
  // The logged line must go on past the quoted name with a reason text.
  EXPECT_GT(lines[0].size(), expected.size());
}

TEST_F(FileUtilitiesTest, DeleteFilesAndFolders) {
  stdfs::create_directories(Disk("tree/sub"));
  WriteFile(Disk("tree/sub/f"), "x");
  // tree/sub is left without write permission, yet SDelete must still remove the whole tree.
  stdfs::permissions(Disk("tree/sub"), stdfs::perms::owner_read | stdfs::perms::owner_exec);
  WriteFile(Disk("single"), "x");

  NFileSystem::SDelete(At("tree"));
  NFileSystem::SDelete(At("single"));
  // A missing path is no error and logs nothing.
  NFileSystem::SDelete(At("missing"));
  EXPECT_FALSE(stdfs::exists(Disk("tree")));
  EXPECT_FALSE(stdfs::exists(Disk("single")));
  EXPECT_TRUE(ErrorLines().empty());
}

// Reports a fixed error from every operation, so that the failure paths run
// whoever the test runs as.
class FailingFileSystem : public fs::IFilesystem {
public:
  // The error that every failing operation reports.
  explicit FailingFileSystem(std::errc error) : mError(std::make_error_code(error)) {}

  // No file can be opened on this file system.
  std::unique_ptr<fs::detail::IFileImpl> create_file_impl() override { return nullptr; }
  bool copy_file(const path&, const path&, fs::copy_options, std::error_code& ec) override {
    return Fail(ec, false);
  }
  // Every path looks like an existing regular file with mode 0644, so status checks pass.
  fs::file_status status(const path&, std::error_code& ec) override {
    ec.clear();
    return fs::file_status{fs::file_type::regular, 0644};
  }
  fs::file_status symlink_status(const path& p, std::error_code& ec) override {
    // The copy target does not exist yet.
    if (p.string().find("target") != std::string::npos) {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
      return fs::file_status{fs::file_type::not_found, 0};
    }
    return status(p, ec);
  }
  std::uint64_t remove_all(const path&, std::error_code& ec) override {
    // Returns the all-ones count together with the error, as std::filesystem::remove_all does on
    // failure.
    return Fail(ec, ~std::uint64_t(0));
  }
  bool move_to_trash(const path&, std::error_code& ec) override { return Fail(ec, false); }
  bool create_directories(const path&, std::error_code& ec) override { return Fail(ec, false); }

// Gives each remaining override a body that returns a value-initialised result without touching
// ec.
#define UNUSED_OP(result, name, ...)                                                               \
  result name(__VA_ARGS__) override {                                                              \
    return result();                                                                               \
  }
  UNUSED_OP(void, create_symlink, const path&, const path&, std::error_code&)
  UNUSED_OP(bool, create_directory, const path&, std::error_code&)
  UNUSED_OP(bool, equivalent, const path&, const path&, std::error_code&)
  UNUSED_OP(std::uint64_t, file_size, const path&, std::error_code&)
  UNUSED_OP(std::uint64_t, hard_link_count, const path&, std::error_code&)
  UNUSED_OP(void, last_write_time, const path&, fs::file_time, std::error_code&)
  UNUSED_OP(fs::file_time, last_write_time, const path&, std::error_code&)
  UNUSED_OP(void, permissions, const path&, std::uint32_t, std::error_code&)
  UNUSED_OP(path, read_symlink, const path&, std::error_code&)
  UNUSED_OP(bool, remove, const path&, std::error_code&)
  UNUSED_OP(void, rename, const path&, const path&, std::error_code&)
#undef UNUSED_OP

private:
  // Sets ec to the configured error and passes result through.
  template <class T> T Fail(std::error_code& ec, T result) {
    ec = mError;
    return result;
  }

  std::error_code mError;
};

class ScopedFailingFileSystem {
public:
  // Registers the failing file system under root, replacing any entry already there; the tests
  // address it with paths under that root.
  ScopedFailingFileSystem(const char* root, std::errc error) : mRoot(root) {
    fs::vfs_registry()[mRoot] = std::make_unique<FailingFileSystem>(error);
  }
  // Erases the entry so later calls on paths under this root no longer reach the failing file
  // system.
  ~ScopedFailingFileSystem() { fs::vfs_registry().erase(mRoot); }
  // Not copyable, so a single object registers and erases its root.
  ScopedFailingFileSystem(const ScopedFailingFileSystem&) = delete;
  ScopedFailingFileSystem& operator=(const ScopedFailingFileSystem&) = delete;

private:
  path mRoot;
};

// Each failure logs, then raises; a name holding a line break or a
// bidirectional control stands escaped in both.
TEST_F(FileUtilitiesTest, FailuresLogThenRaise) {
  const ScopedFailingFileSystem failing("//<failing>", std::errc::permission_denied);
  // The reason text expected in each line is the system's message for the same error code.
  const std::string message = std::make_error_code(std::errc::permission_denied).message();
  const path item(u"//<failing>/odd\n\u202eitem");
  const std::string shown = "//<failing>/odd\\x0a\\xe2\\x80\\xaeitem";
  const struct {
    std::function<void()> action;
    const char* id;
    std::string line;
  } cases[] = {
      {[&] { NFileSystem::SCreateDirectories(item); }, "sErrorCantCreateDirectory",
       "failed to create directories \"" + shown + "\": " + message},
      {[&] { NFileSystem::SDelete(item); }, "sErrorCantDeleteFile",
       "failed to delete file/folder \"" + shown + "\": " + message},
      {[&] { NFileSystem::SMoveToTrash(item); }, "sErrorCantDeleteFile",
       "failed to move to trash \"" + shown + "\": " + message},
  };
  for (const auto& c : cases) {
    try {
      c.action();
      // Reached only if the action returns normally.
      ADD_FAILURE() << c.id << ": no exception";
    } catch (const TException& exception) {
      EXPECT_EQ(exception.GetTextId().ToUtf8String(), c.id);
      // The message must name the item in its escaped form.
      EXPECT_NE(exception.GetMessageUtf8().find(shown), std::string::npos)
          << exception.GetMessageUtf8();
    }
    // Exactly one default error line per action, carrying the full reason.
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"default: error: " + c.line});
  }
}

TEST_F(FileUtilitiesTest, MoveToTrash) {
  // Points XDG_DATA_HOME at a folder inside the private one for the rest of the test.
  const logtest::ScopedVariable data("XDG_DATA_HOME", Disk("data").c_str());
  stdfs::create_directories(Disk("data"));
  WriteFile(Disk("old.txt"), "old");

  NFileSystem::SMoveToTrash(At("old.txt"));
  EXPECT_FALSE(stdfs::exists(Disk("old.txt")));
  // The trash keeps the file under Trash/files, with its own name and contents.
  EXPECT_EQ(ReadFile(Disk("data/Trash/files/old.txt")), "old");
  EXPECT_TRUE(ErrorLines().empty());

  // The file is gone now, so a second move to the trash fails, raises and logs.
  EXPECT_EQ(ThrownTextId<TException>([&] { NFileSystem::SMoveToTrash(At("old.txt")); }),
            "sErrorCantDeleteFile");
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("default: error: failed to move to trash \"" +
                                   At("old.txt").string() + "\": "))
      << lines[0];
}

TEST_F(FileUtilitiesTest, Copy) {
  WriteFile(Disk("from.txt"), "content");
  NFileSystem::SCopy(At("from.txt"), At("to.txt"));
  EXPECT_EQ(ReadFile(Disk("to.txt")), "content");

  // Copy failures are raised without a log line of their own.
  EXPECT_EQ(ThrownTextId<TException>([&] { NFileSystem::SCopy(At("missing"), At("to2.txt")); }),
            "sErrorCantCopyFile");
  // An existing target is not overwritten: the copy fails and the old contents stay.
  EXPECT_EQ(ThrownTextId<TException>([&] { NFileSystem::SCopy(At("from.txt"), At("to.txt")); }),
            "sErrorCantCopyFile");
  EXPECT_EQ(ReadFile(Disk("to.txt")), "content");

  // Running out of space maps to its own text id, while the I/O error below falls back to the
  // generic copy id.
  const ScopedFailingFileSystem full("//<full>", std::errc::no_space_on_device);
  EXPECT_EQ(ThrownTextId<TException>(
                [] { NFileSystem::SCopy(path("//<full>/a"), path("//<full>/target")); }),
            "sErrorDiskFull");
  const ScopedFailingFileSystem broken("//<broken>", std::errc::io_error);
  EXPECT_EQ(ThrownTextId<TException>(
                [] { NFileSystem::SCopy(path("//<broken>/a"), path("//<broken>/target")); }),
            "sErrorCantCopyFile");
  // None of the copy failures above wrote an error line.
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(FileUtilitiesTest, RemoveReadOnlyAttribute) {
  WriteFile(Disk("locked"), "x");
  stdfs::permissions(Disk("locked"), stdfs::perms::owner_read | stdfs::perms::group_read);
  // Adds owner write only; the group keeps read-only access.
  NFileSystem::SRemoveReadOnlyAttribute(At("locked"));
  EXPECT_EQ(Mode(Disk("locked")),
            stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);

  // A missing file has its own id, while a path through a regular file gets the generic one.
  EXPECT_EQ(ThrownTextId<TException>([&] { NFileSystem::SRemoveReadOnlyAttribute(At("missing")); }),
            "sErrorFileNotFound");
  EXPECT_EQ(
      ThrownTextId<TException>([&] { NFileSystem::SRemoveReadOnlyAttribute(At("locked/sub")); }),
      "sErrorCantRemoveReadOnlyAtrribute");
}

TEST_F(FileUtilitiesTest, IsRegularFile) {
  WriteFile(Disk("file"), "x");
  stdfs::create_directory(Disk("folder"));
  stdfs::create_symlink(Disk("file"), Disk("link"));
  EXPECT_TRUE(NFileSystem::SIsRegularFile(At("file")));
  // A symbolic link counts as a regular file when its target is one.
  EXPECT_TRUE(NFileSystem::SIsRegularFile(At("link")));
  EXPECT_FALSE(NFileSystem::SIsRegularFile(At("folder")));
  EXPECT_FALSE(NFileSystem::SIsRegularFile(At("missing")));
  // A path running through a regular file gives false, not an error.
  EXPECT_FALSE(NFileSystem::SIsRegularFile(At("file/sub")));
}

TEST_F(FileUtilitiesTest, KnownFolders) {
  logtest::ScopedVariable data("XDG_DATA_HOME", Disk("new/data").c_str());
  // The local application data folder comes from XDG_DATA_HOME and is created when missing, with
  // owner-only permissions.
  EXPECT_EQ(SGetKnownFolderPath(fs::known_folder_id::local_app_data),
            path(Disk("new/data").string()).native());
  EXPECT_TRUE(stdfs::is_directory(Disk("new/data")));
  EXPECT_EQ(Mode(Disk("new/data")), stdfs::perms::owner_all);

  WriteFile(Disk("file"), "x");
  data.Set(Disk("file/data").c_str());
  // When the folder cannot be created, the result is an empty path rather than an exception.
  EXPECT_EQ(SGetKnownFolderPath(fs::known_folder_id::local_app_data), u"");
}

TEST_F(FileReplacementTest, ReplaceKeepsTheModeAndMakesABackup) {
  WriteFile(Disk("target"), "old");
  stdfs::permissions(Disk("target"), stdfs::perms::owner_read | stdfs::perms::owner_write |
                                         stdfs::perms::group_read);
  WriteFile(Disk("new"), "new");
  stdfs::permissions(Disk("new"), stdfs::perms::owner_read | stdfs::perms::owner_write);
  WriteFile(Disk("backup"), "stale");

  // The target gets the new bytes but keeps its own 0640 mode. The stale backup is overwritten
  // with the old bytes, and the replacement file moves away.
  EXPECT_TRUE(SReplaceFile(Wide(Disk("target")), Wide(Disk("new")), Wide(Disk("backup"))));
  EXPECT_EQ(ReadFile(Disk("target")), "new");
  EXPECT_EQ(Mode(Disk("target")),
            stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  EXPECT_EQ(ReadFile(Disk("backup")), "old");
  EXPECT_FALSE(stdfs::exists(Disk("new")));

  WriteFile(Disk("newer"), "newer");
  // With no backup name, the earlier backup is left alone.
  EXPECT_TRUE(SReplaceFile(Wide(Disk("target")), Wide(Disk("newer")), u""));
  EXPECT_EQ(ReadFile(Disk("target")), "newer");
  EXPECT_EQ(ReadFile(Disk("backup")), "old");
  EXPECT_TRUE(ReplaceLines().empty());
}

TEST_F(FileReplacementTest, FailedReplacementsChangeNothing) {
  WriteFile(Disk("target"), "old");
  WriteFile(Disk("new"), "new");
  WriteFile(Disk("locked"), "locked");
  stdfs::permissions(Disk("locked"), stdfs::perms::owner_read);
  stdfs::create_directory(Disk("folder"));

  const struct {
    const char* replaced;
    const char* replacement;
    int error;
  } cases[] = {
      {"missing", "new", ENOENT}, {"target", "missing", ENOENT}, {"locked", "new", EACCES},
      {"folder", "new", EISDIR},  {"target", "folder", EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replaced + std::string(" by ") + c.replacement);
    // Each failing pair logs exactly one line with its errno, and nothing on disk changes.
    EXPECT_FALSE(
        SReplaceFile(Wide(Disk(c.replaced)), Wide(Disk(c.replacement)), Wide(Disk("bak"))));
    EXPECT_EQ(ReplaceLines(), std::vector<std::string>{FailureLine(c.error)});
  }
  EXPECT_EQ(ReadFile(Disk("target")), "old");
  EXPECT_EQ(ReadFile(Disk("new")), "new");
  EXPECT_EQ(ReadFile(Disk("locked")), "locked");
  EXPECT_EQ(Mode(Disk("locked")), stdfs::perms::owner_read);
  EXPECT_FALSE(stdfs::exists(Disk("missing")));
  EXPECT_FALSE(stdfs::exists(Disk("bak")));
}

TEST_F(FileReplacementTest, BackupMovesBackWhenTheNewFileCannotMoveIn) {
  const stdfs::path other = OtherFileSystem();
  if (other.empty())
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  WriteFile(Disk("target"), "old");
  WriteFile(other / "new", "new");
  stdfs::permissions(other / "new", stdfs::perms::owner_read | stdfs::perms::owner_write);

  // A replacement on another device cannot be moved in. EXDEV is logged, and the target, the
  // backup name and the replacement all end as they started.
  EXPECT_FALSE(SReplaceFile(Wide(Disk("target")), Wide(other / "new"), Wide(Disk("bak"))));
  EXPECT_EQ(ReplaceLines(), std::vector<std::string>{FailureLine(EXDEV)});
  EXPECT_EQ(ReadFile(Disk("target")), "old");
  EXPECT_FALSE(stdfs::exists(Disk("bak")));
  EXPECT_EQ(ReadFile(other / "new"), "new");
  EXPECT_EQ(Mode(other / "new"), stdfs::perms::owner_read | stdfs::perms::owner_write);
}

TEST_F(FileReplacementTest, DeleteFile) {
  WriteFile(Disk("file"), "x");
  stdfs::create_directory(Disk("folder"));
  EXPECT_TRUE(SDeleteFile(Wide(Disk("file"))));
  EXPECT_FALSE(stdfs::exists(Disk("file")));
  // A second delete of the same name and a delete of a folder both return false.
  EXPECT_FALSE(SDeleteFile(Wide(Disk("file"))));
  EXPECT_FALSE(SDeleteFile(Wide(Disk("folder"))));
  EXPECT_TRUE(stdfs::is_directory(Disk("folder")));
}

TEST_F(FileReplacementTest, MoveFile) {
  WriteFile(Disk("a"), "a");
  WriteFile(Disk("taken"), "taken");
  stdfs::create_directories(Disk("folder/sub"));

  EXPECT_TRUE(SMoveFile(Wide(Disk("a")), Wide(Disk("b"))));
  EXPECT_EQ(ReadFile(Disk("b")), "a");
  EXPECT_FALSE(stdfs::exists(Disk("a")));

  // Never over an existing name.
  EXPECT_FALSE(SMoveFile(Wide(Disk("b")), Wide(Disk("taken"))));
  EXPECT_EQ(ReadFile(Disk("b")), "a");
  EXPECT_EQ(ReadFile(Disk("taken")), "taken");

  // Folders move together with their contents, and a missing source returns false.
  EXPECT_TRUE(SMoveFile(Wide(Disk("folder")), Wide(Disk("moved"))));
  EXPECT_TRUE(stdfs::is_directory(Disk("moved/sub")));
  EXPECT_FALSE(SMoveFile(Wide(Disk("missing")), Wide(Disk("c"))));

  const stdfs::path other = OtherFileSystem();
  if (other.empty())
    return;
  // Across devices the move still succeeds and removes the source, yet it still refuses a name
  // that already exists.
  EXPECT_TRUE(SMoveFile(Wide(Disk("b")), Wide(other / "b")));
  EXPECT_EQ(ReadFile(other / "b"), "a");
  EXPECT_FALSE(stdfs::exists(Disk("b")));
  EXPECT_FALSE(SMoveFile(Wide(Disk("taken")), Wide(other / "b")));
  EXPECT_EQ(ReadFile(Disk("taken")), "taken");
}

} // namespace
