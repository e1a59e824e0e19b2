// The library database's files on disk, opened through the browser as a
// host opens them: a file that cannot be written stays as it was, a file
// that is given up is kept aside, a newer one is left alone, two processes
// may open a new library or give up one file at once, a read-only open reads beside a writer,
// the WAL stays bounded, and a backup replaces its destination whole. Plain
// SQLite reads the files from outside.

#include "PausingVfs.h"
#include "filedb/MigrationFixture.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/errors/TException.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/TDatabase.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/ScopedFileSizeLimit.h"
#include "quorvan/testing/SqliteRows.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// A file system without RENAME_NOREPLACE and without hard links, for the
// tests that ask for it: these definitions take the place of the C
// library's in this program and pass every call on while not refusing.
namespace {
bool sRefuseRenameFlagsAndLinks = false;
// The process dies right after it moved a library file aside, as a process
// killed at that moment would.
bool sDieAfterMovingTheLibrary = false;

template <typename Function> Function RealCall(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept {
  if (sRefuseRenameFlagsAndLinks && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  static const auto real =
      RealCall<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  const int result = real(fromFolder, from, toFolder, to, flags);
  if (result == 0 && sDieAfterMovingTheLibrary && std::string_view(from).ends_with("/files.db"))
    ::raise(SIGKILL);
  return result;
}

// A read-only open that armed it holds once right after it found the
// library's lock file missing, until the test lets it go.
namespace {
bool sHoldAtMissingLockFile = false;
int sHoldPaused = -1;
int sHoldResume = -1;
} // namespace

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  static const auto real = RealCall<int (*)(const char*, int, ...)>("open");
  const int result = real(path, flags, mode);
  if (result == -1 && errno == ENOENT && sHoldAtMissingLockFile &&
      std::string_view(path).ends_with("/files.db.lock")) {
    const int error = errno;
    sHoldAtMissingLockFile = false;
    char held = 'h', ignored;
    if (::write(sHoldPaused, &held, 1) == 1)
      while (::read(sHoldResume, &ignored, 1) > 0) {
      }
    errno = error;
  }
  return result;
}

extern "C" int link(const char* from, const char* to) noexcept {
  if (sRefuseRenameFlagsAndLinks) {
    errno = EPERM;
    return -1;
  }
  static const auto real = RealCall<int (*)(const char*, const char*)>("link");
  return real(from, to);
}

namespace fs = quorvan::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

namespace {

constexpr std::uint32_t kWritable = TFileDatabase::kOptionWritable;
constexpr std::uint32_t kWal = TFileDatabase::kOptionUseWal;
constexpr uid_t kNobody = 65534;
// A child that takes longer hangs on a lock.
constexpr unsigned kChildSeconds = 60;
// A database file's name and its companions' suffixes.
constexpr const char* kCompanions[] = {"", "-wal", "-shm", "-journal"};

std::string ReadBytes(const std::string& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

void WriteBytes(const std::string& file, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Every row of \p sql, read by a connection of its own.
Strings Rows(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return {"cannot open"};
  }
  sqlite3_busy_timeout(db, 50);
  Strings rows = quorvan::testing::queryRowsAsText(db, sql, "|");
  sqlite3_close_v2(db);
  return rows;
}

void RawExec(const std::string& file, const std::string& sql) {
  migrationtest::FixtureConnection(file).Exec(sql);
}

// What \p browser's open of the library ended in: 0 usable at the schema
// version, 8 open but not usable, 9 a TException, 10 + its code a database
// exception, whose text goes to \p message.
int OpenLibraryIn(LFileSystem& browser, const std::string& file, std::uint32_t options,
                  std::string* message = nullptr) {
  try {
    browser.OpenDatabase(fs::path(file), options, 0, 0);
  } catch (const TException& exception) {
    if (message)
      *message = exception.GetMessageUtf8();
    const auto* database = dynamic_cast<const IDatabase::TDatabaseException*>(&exception);
    return database ? 10 + static_cast<int>(database->GetCode()) : 9;
  }
  return browser.IsDatabaseUsable() && browser.GetSchemaVersion() == 1218 ? 0 : 8;
}

// OpenLibraryIn with a browser of its own, closed again.
int OpenLibrary(const std::string& file, std::uint32_t options, std::string* message = nullptr) {
  TRefPtr<LFileSystem> browser(new LFileSystem());
  return OpenLibraryIn(*browser, file, options, message);
}

// Runs \p body in a child process, which an alarm ends after \p seconds;
// the child exits with the body's result.
pid_t StartChild(const std::function<int()>& body, unsigned seconds = kChildSeconds) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(seconds);
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return child;
}

// The child's exit code, or 128 + the signal that ended it.
int WaitForChild(pid_t child) {
  int status = 0;
  if (child == -1 || ::waitpid(child, &status, 0) != child)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunInChild(const std::function<int()>& body, unsigned seconds = kChildSeconds) {
  return WaitForChild(StartChild(body, seconds));
}

// The rest of a child runs as "nobody" when the test runs as root, whom
// permissions do not bind.
bool BecomeNobody() {
  return ::geteuid() != 0 || (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

std::string FolderOf(const std::string& file) {
  return std::filesystem::path(file).parent_path().string();
}

void GiveToNobody(const std::string& path, mode_t mode) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
  }
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

class ScopedRefusedRenameFlagsAndLinks {
public:
  ScopedRefusedRenameFlagsAndLinks() { sRefuseRenameFlagsAndLinks = true; }
  ~ScopedRefusedRenameFlagsAndLinks() { sRefuseRenameFlagsAndLinks = false; }
  ScopedRefusedRenameFlagsAndLinks(const ScopedRefusedRenameFlagsAndLinks&) = delete;
  ScopedRefusedRenameFlagsAndLinks& operator=(const ScopedRefusedRenameFlagsAndLinks&) = delete;
};

// Two pipes between the test and a child: the child says it waits, and
// goes on when the test closes the other pipe.
struct Gate {
  int paused[2] = {-1, -1};
  int resume[2] = {-1, -1};

  Gate() {
    EXPECT_EQ(::pipe(paused), 0);
    EXPECT_EQ(::pipe(resume), 0);
  }
  ~Gate() {
    for (int fd : {paused[0], paused[1], resume[0], resume[1]})
      if (fd != -1)
        ::close(fd);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // In the child that waits at this gate.
  void Enter() { Close(paused[0]), Close(resume[1]); }
  // In the test, once that child runs.
  void Watch() { Close(paused[1]), Close(resume[0]); }
  // In every other child.
  void Leave() { Close(paused[0]), Close(paused[1]), Close(resume[0]), Close(resume[1]); }
  // Whether the child said it waits within \p milliseconds.
  bool Reached(int milliseconds) {
    pollfd waiting{paused[0], POLLIN, 0};
    char byte;
    return ::poll(&waiting, 1, milliseconds) == 1 && ::read(paused[0], &byte, 1) == 1;
  }
  void Open() { Close(resume[1]); }
  // In a child that entered: says it waits, then waits until the test opens
  // the gate. Several children may wait at one gate.
  void Wait() {
    const char waiting = 'w';
    char ignored;
    if (::write(paused[1], &waiting, 1) == 1)
      while (::read(resume[0], &ignored, 1) > 0) {
      }
  }

private:
  static void Close(int& fd) {
    if (fd != -1)
      ::close(fd);
    fd = -1;
  }
};

// Sets the bound of this process's waits for database locks, as a host does
// through its debug options; for a child.
void UseLockBound(const std::string& folder, int milliseconds) {
  const std::string options = folder + "/Options-" + std::to_string(::getpid()) + ".txt";
  std::ofstream(options) << "-_DatabaseBusyTimeout=" << milliseconds << "\n";
  ::setenv("VESKDEBUGOPTIONS", options.c_str(), 1);
  LOptionsHelper::LoadOptions();
  LOptionsHelper::SetOption(
      LOptionsHelper::TOption("_DatabaseBusyTimeout", std::to_string(milliseconds).c_str()));
}

// In a child that entered \p held: opens the library and keeps it open, as
// a running host does, until the test opens \p held; says at \p held that
// its open ended, and exits with what it ended in (OpenLibrary).
int OpenAndKeepOpen(Gate& held, const std::string& file, std::uint32_t options) {
  TRefPtr<LFileSystem> browser(new LFileSystem());
  const int result = OpenLibraryIn(*browser, file, options);
  held.Wait();
  return result;
}

// Writes the file in WAL mode and leaves its committed rows in the "-wal",
// as a process that ended without closing does.
void WriteStaleWal(const std::string& file) {
  ASSERT_EQ(RunInChild([&] {
              sqlite3* db = nullptr;
              sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr);
              return sqlite3_exec(db,
                                  "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                                  "CREATE TABLE files (name TEXT); INSERT INTO files VALUES "
                                  "('stale')",
                                  nullptr, nullptr, nullptr);
            }),
            SQLITE_OK);
  ASSERT_GT(std::filesystem::file_size(file + "-wal"), 0u);
}

// Runs \p sql on a WAL file and leaves what it wrote in the "-wal" only, as
// a process that is still running (or ended without closing) does.
void WriteIntoTheWalOnly(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  EXPECT_EQ(sqlite3_exec(db, ("PRAGMA wal_autocheckpoint = 0; " + sql).c_str(), nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ASSERT_GT(std::filesystem::file_size(file + "-wal"), 0u);
}

// What a child's open of \p file ended in, as OpenLibrary says, or 1 when it
// gave up waiting for a lock and said so.
int OpenAndTellTheLock(const std::string& file, std::uint32_t options) {
  std::string message;
  const int result = OpenLibrary(file, options, &message);
  return result == 10 + 5 &&
                 message.find("gave up waiting for the lock on '" + file + "' after ") !=
                     std::string::npos &&
                 message.find(" ms: database is locked (SQLite result 5)") != std::string::npos
             ? 1
             : result;
}

class LibraryFilesTest : public ::testing::Test {
protected:
  void SetUp() override { std::filesystem::create_directories(Folder()); }

  // "<case folder>/Database/files.db", as the host names it.
  std::string File() const { return mFolder.At("Database/files.db"); }
  std::string Folder() const { return mFolder.At("Database"); }

  // The copies kept beside File(), oldest first.
  Strings KeptCopies() const {
    std::vector<std::pair<std::string, std::string>> copies;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
      if (auto order =
              quorvan::database::keptAsideOrder(fs::path(File()), fs::path(entry.path().string())))
        copies.emplace_back(*order, entry.path().string());
    std::sort(copies.begin(), copies.end());
    Strings paths;
    for (const auto& copy : copies)
      paths.push_back(copy.second);
    return paths;
  }
  // The bytes of \p file and of its companions, absent ones included.
  static Strings FileAndCompanions(const std::string& file) {
    Strings bytes;
    for (const char* suffix : kCompanions)
      bytes.push_back(std::filesystem::exists(file + suffix) ? ReadBytes(file + suffix) : "(none)");
    return bytes;
  }
  // FileAndCompanions as far as a reader must keep them: a reader of a WAL
  // library makes an empty WAL and SQLite's index of it.
  static Strings AsAReaderLeavesThem(Strings bytes) {
    if (bytes[1].empty())
      bytes[1] = "(none)";
    bytes[2] = "(index)";
    return bytes;
  }
  void EmptyFolder() {
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
  }

  // A library at File() with \p files sound files, closed again.
  void MakeLibrary(int files, std::uint32_t options = kWritable) {
    TRefPtr<LFileSystem> browser(new LFileSystem());
    browser->OpenDatabase(fs::path(File()), options, 0, 0);
    for (int i = 0; i < files; ++i)
      AddFile(*browser, i);
  }
  // A writable open of File() in a child that \p enter readies (false: it
  // could not) ends in \p result, with \p text in its error: the library
  // built, read from outside, or the files left as they were.
  void ExpectTheLibraryBuiltOrLeftAsItWas(const std::function<bool()>& enter, std::uint32_t options,
                                          int result, const std::string& text) {
    const Strings before = FileAndCompanions(File());
    EXPECT_EQ(RunInChild([&] {
                if (!enter())
                  return 97;
                std::string message;
                const int opened = OpenLibrary(File(), options, &message);
                return message.find(text) == std::string::npos ? 96 : opened;
              }),
              result);
    if (result == 0)
      EXPECT_EQ(Rows(File(), "SELECT version FROM version"), Strings{"1218"});
    else
      EXPECT_EQ(FileAndCompanions(File()), before);
  }
  // What a creator of the library killed at its first write leaves at
  // File(): the file SQLite made, a journal or WAL begun.
  void KillACreatorAtItsFirstWrite(std::uint32_t options) {
    Gate creating;
    const pid_t creator = StartChild([&] {
      creating.Enter();
      pausingvfs::Arm(File(), pausingvfs::Step::Write, creating.paused[1], creating.resume[0]);
      return OpenLibrary(File(), options);
    });
    creating.Watch();
    ASSERT_TRUE(creating.Reached(kChildSeconds * 1000));
    ::kill(creator, SIGKILL);
    ASSERT_EQ(WaitForChild(creator), 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(File()));
  }
  static void AddFile(LFileSystem& browser, int i) {
    const std::string name = "/lib/Folder" + std::to_string(i / 50) + "/sound-" +
                             std::to_string(i) + "-" + std::string(40, char('a' + i % 26)) + ".wav";
    EXPECT_GE(browser.GetDatabase()->AddOrUpdateFileByName(SFileRecordFromDisk(fs::path(name), 1),
                                                           std::nullopt),
              1u);
  }

  quorvan::testing::TempFolder mFolder{"library-files"};
};

// An upgrade that cannot write, and a file that cannot be kept aside, fail
// the open and leave the file as it was, byte for byte.
TEST_F(LibraryFilesTest, FilesThatCannotBeWrittenStayAsTheyAre) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> make;
    std::function<bool()> enterChild; // the child's limits; false: failed
    std::vector<int> results;         // what the child's open may end in
    const char* sql;                  // read from outside afterwards
    const char* rows;
    std::string text = {}; // in the error, when given
  };
  const auto makeVersion19 = [](const std::string& file) {
    migrationtest::WriteFixtureAtVersion(file, 19);
  };
  const char* version19Rows = "SELECT (SELECT version FROM version), count(*) FROM files";
  const Case cases[] = {
      {"read-only file at version 19",
       [&](const std::string& file) {
         makeVersion19(file);
         GiveToNobody(FolderOf(file), 0755);
         GiveToNobody(file, 0444);
       },
       BecomeNobody,
       {10 + 8},
       version19Rows,
       "19|14"},
      {"full disk at version 19",
       makeVersion19,
       [] {
         // Room for a few pages of the journal: the first steps fill it.
         return quorvan::testing::limitFileSize(16384);
       },
       {10 + 10, 10 + 13},
       version19Rows,
       "19|14"},
      // Its journal, kept in PERSIST mode, lets SQLite write into the file.
      {"another application's file in an unwritable folder",
       [](const std::string& file) {
         RawExec(file, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')");
         WriteBytes(file + "-journal", "");
         GiveToNobody(file, 0644);
         GiveToNobody(file + "-journal", 0644);
         GiveToNobody(FolderOf(file), 0555);
       },
       BecomeNobody,
       {9},
       "SELECT group_concat(name), (SELECT text FROM notes) FROM sqlite_master",
       "notes|mine",
       // The first cause, not that of the read-only retry.
       "must be rebuilt, but its lock '" + File() + ".lock' cannot be taken: Permission denied"},
  };
  GiveToNobody(mFolder.Root(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(Folder().c_str(), 0755);
    EmptyFolder();
    c.make(File());
    const std::string before = ReadBytes(File());
    const int result = RunInChild([&] {
      std::string message;
      if (!c.enterChild())
        return 97;
      const int opened = OpenLibrary(File(), kWritable, &message);
      return message.find(c.text) == std::string::npos ? 96 : opened;
    });
    ::chmod(Folder().c_str(), 0755);
    EXPECT_THAT(c.results, Contains(result));
    EXPECT_EQ(ReadBytes(File()), before);
    EXPECT_EQ(Rows(File(), c.sql), Strings{c.rows});
    EXPECT_THAT(KeptCopies(), IsEmpty());
  }
}

// A file that is given up is moved aside under a name that says why and
// when, and a new library takes its place.
TEST_F(LibraryFilesTest, GivenUpFilesAreKeptAsideAndRebuilt) {
  MakeLibrary(20);
  const std::string library = ReadBytes(File());
  ASSERT_GT(library.size(), 20u * 4096);
  const auto truncated = [&library](std::size_t size) {
    return [&library, size](const std::string& file) { WriteBytes(file, library.substr(0, size)); };
  };
  const auto atVersion = [](std::uint32_t version, const char* sql = "") {
    return [version, sql](const std::string& file) {
      migrationtest::WriteFixtureAtVersion(file, version, sql);
    };
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"garbage", [](const std::string& file) { WriteBytes(file, std::string(8192, 'x')); },
       "corrupt"},
      {"truncated in the header", truncated(60), "corrupt"},
      {"truncated to page 1", truncated(4096), "corrupt"},
      {"truncated in half", truncated(library.size() / 2), "corrupt"},
      {"last page missing", truncated(library.size() - 4096), "corrupt"},
      {"another application's file",
       [](const std::string& file) {
         RawExec(file, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')");
       },
       "unknown-version"},
      {"other platform",
       [&](const std::string& file) {
         WriteBytes(file, library);
         RawExec(file, "UPDATE version SET platform = 2");
       },
       "other-platform"},
      {"no migration path", atVersion(100), "upgrade-failed"},
      {"failed migration step", atVersion(19, "DROP TABLE volumes"), "upgrade-failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder();
    c.make(File());
    const std::string before = ReadBytes(File());
    logtest::CapturedLines log;
    EXPECT_EQ(OpenLibrary(File(), kWritable), 0);
    const Strings kept = KeptCopies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadBytes(kept[0]), before);
    EXPECT_THAT(kept[0], HasSubstr("/files.db." + std::string(c.reason)));
    EXPECT_THAT(log.Lines(),
                Contains("warning: Database: kept " + File() + " aside as " + kept[0]));
    EXPECT_EQ(Rows(File(), "SELECT (SELECT version FROM version), count(*) FROM files"),
              Strings{"1218|0"});
    EXPECT_FALSE(std::filesystem::exists(File() + "-corrupted.txt"));
  }
}

// An opener killed right after it moved a damaged file aside leaves the
// file's corruption marker behind; the next open builds the library and removes
// the marker, which would otherwise make the host give the new library up.
TEST_F(LibraryFilesTest, AnOpenerKilledAfterAGiveUpLeavesNoMarkerBesideTheNewLibrary) {
  EmptyFolder();
  WriteBytes(File(), std::string(8192, 'x'));
  // A reader that met the damage marked it.
  EXPECT_EQ(OpenLibrary(File(), 0), 10 + 23);
  ASSERT_TRUE(std::filesystem::exists(File() + "-corrupted.txt"));
  const std::string original = ReadBytes(File());
  EXPECT_EQ(RunInChild([&] {
              sDieAfterMovingTheLibrary = true;
              return OpenLibrary(File(), kWritable);
            }),
            128 + SIGKILL);
  ASSERT_FALSE(std::filesystem::exists(File()));
  ASSERT_TRUE(std::filesystem::exists(File() + "-corrupted.txt"));
  EXPECT_EQ(OpenLibrary(File(), kWritable), 0);
  const Strings kept = KeptCopies();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(ReadBytes(kept[0]) == original);
  EXPECT_FALSE(std::filesystem::exists(File() + "-corrupted.txt"));
  EXPECT_EQ(Rows(File(), "PRAGMA integrity_check"), Strings{"ok"});
}

// A file given up for its version is kept aside as it was, with its
// companions, also when its journal mode is not the library's: switching the
// mode first would rewrite its header or copy its WAL into it.
TEST_F(LibraryFilesTest, AFileGivenUpForItsVersionIsKeptAsItWasInEitherJournalMode) {
  const auto foreign = [](const std::string& journalMode) {
    return [journalMode](const std::string& file) {
      RawExec(file, "PRAGMA journal_mode = " + journalMode +
                        "; CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')");
    };
  };
  const auto otherPlatform = [this](std::uint32_t made) {
    return [this, made](const std::string& file) {
      MakeLibrary(2, made);
      RawExec(file, "UPDATE version SET platform = 2");
    };
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> make;
    std::uint32_t opened;
    const char* reason;
  };
  const Case cases[] = {
      {"another application's WAL file", foreign("WAL"), kWritable, "unknown-version"},
      {"another application's rollback file", foreign("DELETE"), kWritable | kWal,
       "unknown-version"},
      {"another application's WAL left by a process that ended", WriteStaleWal, kWritable,
       "unknown-version"},
      {"other platform in WAL mode", otherPlatform(kWritable | kWal), kWritable, "other-platform"},
      {"other platform in journal mode", otherPlatform(kWritable), kWritable | kWal,
       "other-platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder();
    c.make(File());
    const Strings before = FileAndCompanions(File());
    TRefPtr<LFileSystem> browser(new LFileSystem());
    browser->OpenDatabase(fs::path(File()), c.opened, 0, 0);
    EXPECT_TRUE(browser->IsDatabaseUsable());
    AddFile(*browser, 1);
    const Strings kept = KeptCopies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_THAT(kept[0], HasSubstr("/files.db." + std::string(c.reason)));
    const Strings after = FileAndCompanions(kept[0]);
    for (std::size_t i = 0; i < before.size(); ++i) {
      // The WAL's index is SQLite's to rebuild; the WAL and the file are not.
      const bool index = std::string(kCompanions[i]) == "-shm" && before[i] != "(none)";
      EXPECT_TRUE(index || after[i] == before[i]) << "'" << kCompanions[i] << "' differs";
    }
    EXPECT_EQ(Rows(File(), "SELECT (SELECT version FROM version), count(*) FROM files WHERE "
                           "name LIKE 'sound-%'"),
              Strings{"1218|1"});
  }
}

// A WAL library given up keeps its last rows: the file and its "-wal" are
// kept as they were, whether the damage is met before the library's
// connection sets the journal mode or its opening transaction gives the file
// up; no checkpoint copies the WAL into the file given up.
TEST_F(LibraryFilesTest, AGivenUpWalLibraryIsKeptWithItsWalAsItWas) {
  const auto damagePage2 = [](const std::string& file) {
    std::string bytes = ReadBytes(file);
    bytes.replace(4096, 4096, std::string(4096, 'x'));
    WriteBytes(file, bytes);
  };
  const struct {
    const char* name;
    const char* sql; // written into the WAL only
    bool damaged;    // page 2, the version table's, in the file
    std::uint32_t opened;
    const char* reason;
  } cases[] = {
      {"damaged, opened in WAL mode", "", true, kWritable | kWal, "corrupt"},
      {"damaged, opened in journal mode", "", true, kWritable, "corrupt"},
      {"no migration path", "UPDATE version SET version = 100;", false, kWritable | kWal,
       "upgrade-failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder();
    MakeLibrary(3, kWritable | kWal);
    WriteIntoTheWalOnly(File(), std::string(c.sql) + "CREATE TABLE notes (text TEXT);"
                                                     "INSERT INTO notes VALUES ('last')");
    if (c.damaged)
      damagePage2(File());
    const Strings before = FileAndCompanions(File());
    EXPECT_EQ(OpenLibrary(File(), c.opened), 0);
    const Strings kept = KeptCopies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_THAT(kept[0], HasSubstr("/files.db." + std::string(c.reason)));
    const Strings after = FileAndCompanions(kept[0]);
    // The WAL's index is SQLite's to rebuild; the file and the WAL are not.
    EXPECT_TRUE(after[0] == before[0]) << "the file differs";
    EXPECT_TRUE(after[1] == before[1]) << "the WAL differs";
    EXPECT_EQ(after[3], before[3]);
    EXPECT_EQ(Rows(File(), "PRAGMA integrity_check"), Strings{"ok"});
    EXPECT_EQ(Rows(File(), "SELECT version FROM version"), Strings{"1218"});
  }
}

// An opener killed between moving a damaged WAL library and moving its WAL
// leaves the WAL, the only copy of the last rows, without its file: the
// next openers keep it aside once before they build the new library there.
TEST_F(LibraryFilesTest, AnOpenerKilledWhileGivingUpAWalLibraryLosesNothingOfItsWal) {
  EmptyFolder();
  MakeLibrary(3, kWritable | kWal);
  WriteIntoTheWalOnly(File(), "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('last')");
  std::string damaged = ReadBytes(File());
  damaged.replace(4096, 4096, std::string(4096, 'x'));
  WriteBytes(File(), damaged);
  const Strings before = FileAndCompanions(File());
  EXPECT_EQ(RunInChild([&] {
              sDieAfterMovingTheLibrary = true;
              return OpenLibrary(File(), kWritable | kWal);
            }),
            128 + SIGKILL);
  ASSERT_FALSE(std::filesystem::exists(File()));
  ASSERT_TRUE(std::filesystem::exists(File() + "-wal"));
  // Two openers at once: one keeps the WAL aside, both open the new library.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  const auto open = [&] {
    ::close(start[1]);
    char go;
    return ::read(start[0], &go, 1) == 0 ? OpenLibrary(File(), kWritable | kWal) : 98;
  };
  const pid_t openers[] = {StartChild(open), StartChild(open)};
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t opener : openers)
    EXPECT_EQ(WaitForChild(opener), 0);
  const Strings kept = KeptCopies();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(ReadBytes(kept[0]) == before[0]);
  Strings orphaned;
  for (const auto& entry : std::filesystem::directory_iterator(Folder()))
    if (const std::string name = entry.path().string();
        name.find(".orphaned-") != std::string::npos && name.ends_with("-wal"))
      orphaned.push_back(name);
  ASSERT_EQ(orphaned.size(), 1u);
  EXPECT_TRUE(ReadBytes(orphaned[0]) == before[1]) << "the WAL differs";
  EXPECT_EQ(Rows(File(), "PRAGMA integrity_check"), Strings{"ok"});
  EXPECT_EQ(Rows(File(), "SELECT version FROM version"), Strings{"1218"});
}

// Repeated failures keep only the newest copies.
TEST_F(LibraryFilesTest, OnlyTheNewestCopiesAreKept) {
  Strings garbage;
  for (std::size_t i = 0; i < quorvan::database::kKeptAsideCopies + 2; ++i) {
    garbage.push_back(std::string(4096, char('a' + i)));
    WriteBytes(File(), garbage.back());
    ASSERT_EQ(OpenLibrary(File(), kWritable), 0);
  }
  Strings kept;
  for (const std::string& copy : KeptCopies())
    kept.push_back(ReadBytes(copy));
  EXPECT_EQ(kept, Strings(garbage.end() - quorvan::database::kKeptAsideCopies, garbage.end()));
}

// A newer program's library is not usable here and is left alone, also by
// an open in the other journal mode, which would switch the file's.
TEST_F(LibraryFilesTest, ANewerLibraryIsLeftUntouched) {
  const struct {
    std::uint32_t made;
    std::uint32_t opened;
  } cases[] = {{kWritable, kWritable},        {kWritable | kWal, kWritable | kWal},
               {kWritable | kWal, kWritable}, {kWritable, kWritable | kWal},
               {kWritable | kWal, 0},         {kWritable, kWal}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.made) + " opened " + std::to_string(c.opened));
    const auto files = [&] {
      const Strings bytes = FileAndCompanions(File());
      return c.opened & kWritable ? bytes : AsAReaderLeavesThem(bytes);
    };
    EmptyFolder();
    MakeLibrary(3, c.made);
    RawExec(File(), "UPDATE version SET version = 1300");
    const Strings before = files();
    TRefPtr<LFileSystem> browser(new LFileSystem());
    try {
      browser->OpenDatabase(fs::path(File()), c.opened, 0, 0);
      ADD_FAILURE() << "no exception";
    } catch (const TException& exception) {
      EXPECT_EQ(exception.GetMessageUtf8(),
                "Database is not usable: '" + File() + "' is at version 1300, newer than 1218");
    }
    EXPECT_FALSE(browser->IsDatabaseUsable());
    EXPECT_EQ(files(), before);
    EXPECT_THAT(KeptCopies(), IsEmpty());
  }
}

// A read-only open writes nothing, whichever journal mode it is asked for:
// the file stays byte for byte and no journal is left behind.
TEST_F(LibraryFilesTest, AReadOnlyOpenWritesNothing) {
  const struct {
    std::uint32_t made;
    std::uint32_t opened;
  } cases[] = {{kWritable | kWal, 0}, {kWritable | kWal, kWal}, {kWritable, 0}, {kWritable, kWal}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.made) + " opened " + std::to_string(c.opened));
    EmptyFolder();
    MakeLibrary(3, c.made);
    const Strings before = AsAReaderLeavesThem(FileAndCompanions(File()));
    {
      TRefPtr<LFileSystem> browser(new LFileSystem());
      browser->OpenDatabase(fs::path(File()), c.opened, 0, 0);
      ASSERT_TRUE(browser->IsDatabaseUsable());
      EXPECT_GT(browser->GetFileIdForPath(fs::path("/lib/Folder0")), 0u);
    }
    EXPECT_EQ(AsAReaderLeavesThem(FileAndCompanions(File())), before);
  }
}

// No connection reads a file while another process gives it up: a
// read-only open that opened the file just before would take the new
// library's journal for its own and roll it into the copy kept aside, or
// delete its WAL. The process giving it up waits for that open to end.
TEST_F(LibraryFilesTest, NoConnectionReadsAFileWhileAnotherGivesItUp) {
  const struct {
    const char* name;
    std::function<void(const std::string& file)> make;
    std::uint32_t options;
  } cases[] = {
      {"garbage, rebuilt with a rollback journal",
       [](const std::string& file) { WriteBytes(file, std::string(8192, 'x')); }, kWritable},
      {"another application's WAL file, rebuilt in WAL mode",
       [](const std::string& file) {
         RawExec(file, "PRAGMA journal_mode = WAL; CREATE TABLE notes (text TEXT); INSERT INTO "
                       "notes VALUES ('mine')");
       },
       kWritable | kWal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder();
    c.make(File());
    const std::string original = ReadBytes(File());
    Gate reading;
    Gate rebuilding;
    // Holds after it opened the file, before it read anything.
    const pid_t reader = StartChild([&] {
      rebuilding.Leave();
      reading.Enter();
      pausingvfs::Arm(File(), pausingvfs::Step::OpenMain, reading.paused[1], reading.resume[0]);
      return OpenLibrary(File(), 0);
    });
    reading.Watch();
    ASSERT_TRUE(reading.Reached(kChildSeconds * 1000));
    // Holds at the new library's first write, its journal or WAL begun.
    const pid_t writer = StartChild([&] {
      reading.Leave();
      rebuilding.Enter();
      pausingvfs::Arm(File(), pausingvfs::Step::Write, rebuilding.paused[1], rebuilding.resume[0]);
      TRefPtr<LFileSystem> browser(new LFileSystem());
      browser->OpenDatabase(fs::path(File()), c.options, 0, 0);
      AddFile(*browser, 1);
      return 0;
    });
    rebuilding.Watch();
    const bool rebuiltBesideTheReader = rebuilding.Reached(1500);
    reading.Open();
    const int read = WaitForChild(reader);
    EXPECT_TRUE(rebuiltBesideTheReader || rebuilding.Reached(kChildSeconds * 1000));
    rebuilding.Open();
    EXPECT_EQ(WaitForChild(writer), 0);
    EXPECT_FALSE(rebuiltBesideTheReader) << "the file moved while another process read it";
    // The reader met the file it opened, which it cannot use.
    EXPECT_TRUE(read == 9 || (read > 10 && read < 40)) << read;
    const Strings kept = KeptCopies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(ReadBytes(kept[0]) == original);
    EXPECT_EQ(Rows(File(), "PRAGMA integrity_check"), Strings{"ok"});
    EXPECT_EQ(Rows(File(), "SELECT (SELECT version FROM version), count(*) FROM files WHERE "
                           "name LIKE 'sound-%'"),
              Strings{"1218|1"});
  }
}

// While another process has the library open, an open that must give it up
// waits within the bound, then fails and leaves the file where it is; once
// the other process closed it, the next open gives it up.
TEST_F(LibraryFilesTest, AGiveUpWaitsUntilNoOtherProcessHasTheLibraryOpen) {
  constexpr int kBoundMs = 300;
  for (const std::uint32_t holderOptions : {kWritable | kWal, 0u}) {
    SCOPED_TRACE(holderOptions);
    EmptyFolder();
    MakeLibrary(3, kWritable | kWal);
    Gate holding;
    const pid_t holder = StartChild([&] {
      holding.Enter();
      TRefPtr<LFileSystem> browser(new LFileSystem());
      browser->OpenDatabase(fs::path(File()), holderOptions, 0, 0);
      char opened = 'o', ignored;
      if (::write(holding.paused[1], &opened, 1) != 1)
        return 2;
      while (::read(holding.resume[0], &ignored, 1) > 0) {
      }
      return browser->IsDatabaseUsable() ? 0 : 8;
    });
    holding.Watch();
    ASSERT_TRUE(holding.Reached(kChildSeconds * 1000));
    // Damaged under the holder: an open now must give it up.
    std::string damaged = ReadBytes(File());
    damaged.replace(0, 16, std::string(16, 'x'));
    WriteBytes(File(), damaged);
    const auto openAndTell = [&] {
      return RunInChild([&] {
        UseLockBound(mFolder.Root(), kBoundMs);
        std::string message;
        const int result = OpenLibrary(File(), kWritable, &message);
        return result == 15 && message.find("must be rebuilt, but gave up waiting for the lock "
                                            "on '" +
                                            File() + ".lock'") != std::string::npos
                   ? 1
                   : result;
      });
    };
    EXPECT_EQ(openAndTell(), 1);
    EXPECT_TRUE(ReadBytes(File()) == damaged);
    EXPECT_THAT(KeptCopies(), IsEmpty());
    holding.Open();
    EXPECT_EQ(WaitForChild(holder), 0);
    EXPECT_EQ(openAndTell(), 0);
    const Strings kept = KeptCopies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(ReadBytes(kept[0]) == damaged);
  }
}

// A newer library that another process holds past the bound fails the open
// as busy, and nothing of it is written, in either journal mode.
TEST_F(LibraryFilesTest, ANewerLibraryHeldPastTheBoundIsNotWritten) {
  constexpr int kBoundMs = 400;
  const struct {
    std::uint32_t made;
    std::uint32_t opened;
    const char* hold;
  } cases[] = {
      {kWritable, kWritable | kWal, "BEGIN EXCLUSIVE"},
      // WAL readers wait only for a connection that locks the file itself.
      {kWritable | kWal, kWritable, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hold);
    EmptyFolder();
    MakeLibrary(3, c.made);
    RawExec(File(), "UPDATE version SET version = 1300");
    const Strings before = FileAndCompanions(File());
    Gate holding;
    // Held until the open has ended, however late a loaded machine starts
    // it: a holder that let go on a timer could let it through.
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = StartChild([&] {
      ::close(release[1]);
      holding.Enter();
      sqlite3* db = nullptr;
      sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      const int held = sqlite3_exec(db, c.hold, nullptr, nullptr, nullptr);
      char ready = 'h';
      if (held != SQLITE_OK || ::write(holding.paused[1], &ready, 1) != 1)
        return 2;
      pollfd done{release[0], POLLIN, 0};
      ::poll(&done, 1, kChildSeconds * 1000);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      return sqlite3_close(db) == SQLITE_OK ? 0 : 3;
    });
    ::close(release[0]);
    holding.Watch();
    ASSERT_TRUE(holding.Reached(kChildSeconds * 1000));
    EXPECT_EQ(RunInChild([&] {
                UseLockBound(mFolder.Root(), kBoundMs);
                return OpenLibrary(File(), c.opened);
              }),
              10 + 5);
    ::close(release[1]);
    EXPECT_EQ(WaitForChild(holder), 0);
    EXPECT_EQ(FileAndCompanions(File()), before);
  }
}

// One open waits for locks at most the bound in all: for the rebuild lock,
// the version read and the library's connection together.
TEST_F(LibraryFilesTest, AnOpenWaitsForLocksAtMostTheBoundInAll) {
  constexpr int kBoundMs = 1000;
  MakeLibrary(3);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open_v2(File().c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  for (const int lockHeldMs : {0, 600}) {
    SCOPED_TRACE(lockHeldMs);
    quorvan::database::DatabaseFileLock rebuilding;
    std::error_code error;
    ASSERT_TRUE(
        rebuilding.lock(fs::path(File()), quorvan::database::LockMode::exclusive, 0, error));
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(lockHeldMs));
      rebuilding.unlock();
    });
    for (const std::uint32_t options : {kWritable, 0u}) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(RunInChild([&] {
                  UseLockBound(mFolder.Root(), kBoundMs);
                  return OpenLibrary(File(), options);
                }),
                10 + 5);
      const auto waited = std::chrono::steady_clock::now() - start;
      // Generous: two bounds would take 2,000 ms, or 1,600 with the lock.
      EXPECT_LT(waited, std::chrono::milliseconds(kBoundMs * 3 / 2)) << options;
      EXPECT_GE(waited, std::chrono::milliseconds(kBoundMs * 9 / 10)) << options;
    }
    release.join();
  }
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(holder);
}

// However many locks one open asks for, they wait the bound in all: here
// the version read let go of the lock that read the schema, and another
// process took the file before it read on. A busy open says that the lock
// was the cause.
TEST_F(LibraryFilesTest, AnOpenWhoseReadsEachMeetALockWaitsTheBoundInAll) {
  constexpr int kBoundMs = 1000;
  constexpr int kPausedMs = 700;
  MakeLibrary(3);
  for (const std::uint32_t options : {kWritable, 0u}) {
    SCOPED_TRACE(options);
    Gate reading;
    // Timed by the child from its open on: starting and ending a process
    // takes long on a loaded machine.
    int timing[2];
    ASSERT_EQ(::pipe(timing), 0);
    const pid_t child = StartChild([&] {
      reading.Enter();
      UseLockBound(mFolder.Root(), kBoundMs);
      pausingvfs::Arm(File(), pausingvfs::Step::Unlock, reading.paused[1], reading.resume[0]);
      const auto start = std::chrono::steady_clock::now();
      const int result = OpenAndTellTheLock(File(), options);
      const std::int64_t waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count();
      return ::write(timing[1], &waitedMs, sizeof waitedMs) == sizeof waitedMs ? result : 97;
    });
    ::close(timing[1]);
    reading.Watch();
    ASSERT_TRUE(reading.Reached(kChildSeconds * 1000));
    const auto paused = std::chrono::steady_clock::now();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(File().c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::this_thread::sleep_until(paused + std::chrono::milliseconds(kPausedMs));
    reading.Open();
    EXPECT_EQ(WaitForChild(child), 1);
    std::int64_t waitedMs = -1;
    EXPECT_EQ(::read(timing[0], &waitedMs, sizeof waitedMs), ssize_t(sizeof waitedMs));
    ::close(timing[0]);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(holder);
    // Generous: a second bound for the second lock would end after 1,700 ms.
    EXPECT_LT(waitedMs, kBoundMs * 14 / 10);
    EXPECT_GE(waitedMs, kBoundMs * 9 / 10);
  }
}

// An open that gives up on a lock names the lock as the cause, wherever it
// met it: the version read, or the library's opening transaction.
TEST_F(LibraryFilesTest, ABusyOpenSaysTheDatabaseIsLocked) {
  constexpr int kBoundMs = 100;
  MakeLibrary(3);
  const struct {
    const char* hold;
    std::uint32_t options;
  } cases[] = {
      {"BEGIN EXCLUSIVE", kWritable},
      {"BEGIN EXCLUSIVE", 0},
      // Readers get through to the library's exclusive begin.
      {"BEGIN; SELECT count(*) FROM version", kWritable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hold) + ", " + std::to_string(c.options));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(File().c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, c.hold, nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(RunInChild([&] {
                UseLockBound(mFolder.Root(), kBoundMs);
                return OpenAndTellTheLock(File(), c.options);
              }),
              1);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(holder);
  }
}

// A read-only open that meets a hot journal (a writer died in its
// transaction) fails and says so; the file and its journal stay.
TEST_F(LibraryFilesTest, AReadOnlyOpenNamesAHotJournal) {
  MakeLibrary(3);
  RawExec(File(), "CREATE TABLE bulk (b BLOB); INSERT INTO bulk SELECT randomblob(3000) FROM "
                  "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                  "SELECT i FROM n)");
  // Spills its changes into the file, then dies without committing.
  EXPECT_EQ(RunInChild([&] {
              sqlite3* db = nullptr;
              sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
              return sqlite3_exec(db,
                                  "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 10; BEGIN; "
                                  "UPDATE bulk SET b = randomblob(3000)",
                                  nullptr, nullptr, nullptr);
            }),
            SQLITE_OK);
  ASSERT_GT(std::filesystem::file_size(File() + "-journal"), 0u);
  const Strings before = FileAndCompanions(File());
  std::string message;
  EXPECT_EQ(OpenLibrary(File(), 0, &message), 10 + 8);
  EXPECT_THAT(message, HasSubstr("'" + File() +
                                 "' has a hot journal, which a read-only open may not roll back"));
  EXPECT_EQ(FileAndCompanions(File()), before);
}

// A read-only open that arrives while another process gives the library up
// waits for the lock and opens what that process built, also when the file
// was already moved aside.
TEST_F(LibraryFilesTest, AReadOnlyOpenDuringAGiveUpOpensTheNewLibrary) {
  const std::string built = mFolder.At("Built/files.db");
  std::filesystem::create_directories(mFolder.At("Built"));
  ASSERT_EQ(OpenLibrary(built, kWritable), 0);
  Gate opening;
  const pid_t reader = StartChild([&] {
    opening.Enter();
    UseLockBound(mFolder.Root(), 5000);
    char ready = 'r', ignored;
    if (::write(opening.paused[1], &ready, 1) != 1)
      return 2;
    while (::read(opening.resume[0], &ignored, 1) > 0) {
    }
    return OpenLibrary(File(), 0);
  });
  opening.Watch();
  ASSERT_TRUE(opening.Reached(kChildSeconds * 1000));
  // Taken after the fork: a child that inherited the lock's descriptor
  // would hold it too.
  quorvan::database::DatabaseFileLock givingUp;
  std::error_code error;
  ASSERT_TRUE(givingUp.lock(fs::path(File()), quorvan::database::LockMode::exclusive, 0, error));
  opening.Open();
  // The reader is at its open, or well into it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::filesystem::rename(built, File());
  givingUp.unlock();
  EXPECT_EQ(WaitForChild(reader), 0);
}

// A read-only open of a library that is not there fails and makes nothing in
// its folder, not even the lock file that every other open leaves; a lock
// file left by earlier opens stays as it was.
TEST_F(LibraryFilesTest, AReadOnlyOpenOfNoLibraryLeavesItsFolderAsItWas) {
  const auto listing = [this] {
    Strings names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
      names.push_back(entry.path().filename().string() + " " +
                      std::to_string(std::filesystem::file_size(entry.path())));
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const char* left : {"", "files.db.lock", "files.db-wal"}) {
    SCOPED_TRACE(left);
    EmptyFolder();
    WriteBytes(mFolder.At("Database/other.txt"), "x");
    if (*left)
      WriteBytes(mFolder.At("Database/") + left, "");
    const Strings before = listing();
    std::string message;
    EXPECT_EQ(OpenLibrary(File(), 0, &message), 9);
    EXPECT_EQ(message, "No Database file found: '" + File() + "'");
    EXPECT_EQ(listing(), before);
  }
}

// A read-only open that arrives while another process creates the library
// (its file made, nothing committed yet) fails as "No Database file found"
// or opens the library once built; it never reads the file being made.
TEST_F(LibraryFilesTest, AReadOnlyOpenDuringTheLibrarysCreationFindsNoFileOrTheLibrary) {
  const pausingvfs::Step steps[] = {
      pausingvfs::Step::OpenMain, // SQLite made the file, nothing is written
      pausingvfs::Step::Unlock,   // the creator's first read ended
      pausingvfs::Step::Write,    // its journal or its WAL mode begun
  };
  for (const auto step : steps)
    for (const std::uint32_t options : {kWritable, kWritable | kWal}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(step)) + ", options " + std::to_string(options));
      EmptyFolder();
      Gate creating;
      const pid_t writer = StartChild([&] {
        creating.Enter();
        pausingvfs::Arm(File(), step, creating.paused[1], creating.resume[0]);
        return OpenLibrary(File(), options);
      });
      creating.Watch();
      ASSERT_TRUE(creating.Reached(kChildSeconds * 1000));
      const pid_t reader = StartChild([&] {
        creating.Leave();
        std::string message;
        const int result = OpenLibrary(File(), 0, &message);
        return result == 0 || (result == 9 && message == "No Database file found: '" + File() + "'")
                   ? 0
                   : result;
      });
      // The reader is at its open, or well into it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      creating.Open();
      EXPECT_EQ(WaitForChild(reader), 0);
      EXPECT_EQ(WaitForChild(writer), 0);
      EXPECT_EQ(Rows(File(), "SELECT version FROM version"), Strings{"1218"});
    }
}

// A read-only open that found no lock file, where the library is made before
// it looks for the file again, holds the lock like every open: a give-up
// waits for it within its bound and fails, the file where it was.
TEST_F(LibraryFilesTest, AReadOnlyOpenThatFoundNoLockFileStillHoldsTheLock) {
  Gate looking; // the reader, held once it found the lock file missing
  Gate open;    // the reader with the library open, until the test is done
  const pid_t reader = StartChild([&] {
    looking.Enter();
    open.Enter();
    sHoldPaused = looking.paused[1];
    sHoldResume = looking.resume[0];
    sHoldAtMissingLockFile = true;
    TRefPtr<LFileSystem> browser(new LFileSystem());
    browser->OpenDatabase(fs::path(File()), 0, 0, 0);
    char opened = 'o', ignored;
    if (::write(open.paused[1], &opened, 1) != 1)
      return 2;
    while (::read(open.resume[0], &ignored, 1) > 0) {
    }
    return browser->IsDatabaseUsable() ? 0 : 8;
  });
  looking.Watch();
  open.Watch();
  ASSERT_TRUE(looking.Reached(kChildSeconds * 1000));
  ASSERT_EQ(RunInChild([&] { return OpenLibrary(File(), kWritable); }), 0);
  looking.Open();
  ASSERT_TRUE(open.Reached(kChildSeconds * 1000));
  RawExec(File(), "UPDATE version SET platform = 2");
  const std::string before = ReadBytes(File());
  EXPECT_EQ(RunInChild([&] {
              UseLockBound(mFolder.Root(), 300);
              return OpenLibrary(File(), kWritable);
            }),
            10 + 5);
  EXPECT_TRUE(ReadBytes(File()) == before) << "the library was given up under the reader";
  EXPECT_THAT(KeptCopies(), IsEmpty());
  open.Open();
  EXPECT_EQ(WaitForChild(reader), 0);
}

// A library in a folder whose name holds a '\\' is named in every text by the
// file that SQLite opened, its '\\' escaped, never by a path spelt with '/'.
TEST_F(LibraryFilesTest, TextsNameTheFileTheConnectionOpened) {
  const std::string file = mFolder.At("db\\dir/files.db");
  const std::string shown = "'" + mFolder.At("db\\x5cdir/files.db") + "'";
  std::filesystem::create_directories(mFolder.At("db\\dir"));
  TRefPtr<LFileSystem> browser;
  const auto open = [&](std::uint32_t options) {
    browser = TRefPtr<LFileSystem>(new LFileSystem());
    browser->OpenDatabase(fs::path(file), options, 0, 0);
  };
  const struct {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"a writable open", [&] { open(kWritable); }},
      {"a read-only open", [&] { open(0); }},
      {"a file the library does not hold",
       [&] {
         open(kWritable);
         browser->GetDatabase()->GetPlaceIdOf(777777);
       }},
      {"a closed library",
       [&] {
         open(kWritable);
         TFileDatabase* database = browser->GetDatabase();
         database->Close();
         database->GetPlaceIdOf(1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logtest::CapturedLines log;
    Strings texts;
    try {
      c.act();
    } catch (const TException& exception) {
      texts.push_back(exception.GetMessageUtf8());
      EXPECT_THAT(texts.back(), HasSubstr(shown));
    }
    browser = TRefPtr<LFileSystem>();
    const Strings lines = log.Lines();
    texts.insert(texts.end(), lines.begin(), lines.end());
    EXPECT_THAT(texts, Contains(HasSubstr(shown)));
    for (const std::string& text : texts)
      EXPECT_THAT(text, ::testing::Not(HasSubstr(mFolder.At("db/dir")))) << text;
  }
}

// Where the file system can neither rename without replacing nor link (FAT
// and NTFS drives through FUSE), the given-up file still moves aside, under
// the exclusive lock, to a name that no file takes.
TEST_F(LibraryFilesTest, AFileIsGivenUpWhereTheFileSystemHasNoRenameFlagsNorLinks) {
  const std::string garbage(8192, 'x');
  WriteBytes(File(), garbage);
  {
    const ScopedRefusedRenameFlagsAndLinks refused;
    EXPECT_EQ(OpenLibrary(File(), kWritable), 0);
  }
  const Strings kept = KeptCopies();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(ReadBytes(kept[0]) == garbage);
  EXPECT_EQ(Rows(File(), "SELECT version FROM version"), Strings{"1218"});
}

// Two processes give up the same file at the same moment while a third
// opens it read-only: one keeps it aside as it was and builds the library,
// the other opens that library, and both rows are in it; the reader meets
// either file whole.
TEST_F(LibraryFilesTest, TwoProcessesGivingUpOneFileKeepItOnceAndBothRows) {
  constexpr int kRounds = 12;
  const struct {
    const char* name;
    std::function<void(const std::string& file)> make;
  } kinds[] = {
      {"garbage", [](const std::string& file) { WriteBytes(file, std::string(8192, 'x')); }},
      {"another application's file",
       [](const std::string& file) {
         RawExec(file, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')");
       }},
  };
  for (const auto& kind : kinds) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(kind.name) + ", round " + std::to_string(round));
      EmptyFolder();
      kind.make(File());
      const std::string original = ReadBytes(File());
      // Both children wait until the parent closes the pipe.
      int start[2];
      ASSERT_EQ(::pipe(start), 0);
      const auto openAndAdd = [&](int file) {
        return [&, file] {
          ::close(start[1]);
          char go;
          if (::read(start[0], &go, 1) != 0)
            return 98;
          TRefPtr<LFileSystem> browser(new LFileSystem());
          browser->OpenDatabase(fs::path(File()), kWritable, 0, 0);
          const std::string name = "/lib/sound-" + std::to_string(file) + ".wav";
          return browser->GetDatabase()->AddOrUpdateFileByName(
                     SFileRecordFromDisk(fs::path(name), 1), std::nullopt) >= 1
                     ? 0
                     : 8;
        };
      };
      const auto readAtOnce = [&] {
        ::close(start[1]);
        char go;
        if (::read(start[0], &go, 1) != 0)
          return 98;
        // The library, or the given-up file, which a reader cannot use.
        const int result = OpenLibrary(File(), 0);
        return result == 0 || result == 9 || result == 10 + 11 || result == 10 + 23 ? 0 : result;
      };
      const pid_t children[] = {StartChild(openAndAdd(1)), StartChild(openAndAdd(2)),
                                StartChild(readAtOnce)};
      ::close(start[0]);
      ::close(start[1]);
      for (const pid_t child : children)
        EXPECT_EQ(WaitForChild(child), 0);
      EXPECT_EQ(Rows(File(), "SELECT count(*) FROM files WHERE name LIKE 'sound-%'"), Strings{"2"});
      const Strings kept = KeptCopies();
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_TRUE(ReadBytes(kept[0]) == original) << kept[0];
      EXPECT_FALSE(std::filesystem::exists(File() + "-corrupted.txt"));
    }
  }
}

// Two processes open a library that is missing, empty, or left by a creator
// killed at its first write, at the same moment, and keep it open as running
// hosts do: one builds it, the other opens what it built, in either journal
// mode.
TEST_F(LibraryFilesTest, TwoProcessesCreatingOneLibraryBothGetIt) {
  // Far beyond what building the library takes; the opener that waits for
  // the other one's lock never needs all of it.
  constexpr int kBoundMs = 5000;
  const struct {
    const char* name;
    std::function<void(std::uint32_t options)> make;
  } starts[] = {
      {"missing", [](std::uint32_t) {}},
      {"empty", [this](std::uint32_t) { WriteBytes(File(), ""); }},
      {"left by a creator killed at its first write",
       [this](std::uint32_t options) { KillACreatorAtItsFirstWrite(options); }},
  };
  for (const auto& start : starts) {
    for (const std::uint32_t options : {kWritable, kWritable | kWal}) {
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(std::string(start.name) + ", options " + std::to_string(options) + ", round " +
                     std::to_string(round));
        EmptyFolder();
        start.make(options);
        Gate ready; // both children at their open, until the test starts them
        Gate held;  // both opens ended, the libraries kept until the test is done
        const auto openAtOnce = [&] {
          ready.Enter();
          held.Enter();
          UseLockBound(mFolder.Root(), kBoundMs);
          ready.Wait();
          return OpenAndKeepOpen(held, File(), options);
        };
        const pid_t children[] = {StartChild(openAtOnce), StartChild(openAtOnce)};
        ready.Watch();
        held.Watch();
        ASSERT_TRUE(ready.Reached(kChildSeconds * 1000) && ready.Reached(kChildSeconds * 1000));
        ready.Open();
        EXPECT_TRUE(held.Reached(kChildSeconds * 1000) && held.Reached(kChildSeconds * 1000));
        held.Open();
        for (const pid_t child : children)
          EXPECT_EQ(WaitForChild(child), 0);
        EXPECT_EQ(Rows(File(), "SELECT version FROM version"), Strings{"1218"});
      }
    }
  }
}

// A missing or empty library is built at once while another connection
// holds its lock shared: a process that holds the bare lock, or one that
// still has open a library deleted with its companions. Where a "-wal" was
// left without its library, the new library waits for the lock that keeps
// the "-wal" aside, and the failure says that it was being created.
TEST_F(LibraryFilesTest, ALibraryIsBuiltWhileAnotherConnectionHoldsItsLock) {
  constexpr int kBoundMs = 500;
  const std::string notCreated = "'" + File() +
                                 "' must be created beside companions left without it, but gave "
                                 "up waiting for the lock on '" +
                                 File() + ".lock' after ";
  const struct {
    const char* name;
    bool openLibraryHeld; // else the bare lock is held
    std::function<void()> make;
    int result;
    std::string text = {};
  } cases[] = {
      {"a lock over a missing file", false, [] {}, 0},
      {"a lock over an empty file", false, [this] { WriteBytes(File(), ""); }, 0},
      {"a deleted library still open", true,
       [this] {
         for (const char* suffix : kCompanions)
           std::filesystem::remove(File() + suffix);
       },
       0},
      {"a lock over a \"-wal\" left without its library", false,
       [this] {
         WriteStaleWal(File());
         std::filesystem::remove(File());
       },
       10 + 5, notCreated},
  };
  for (const auto& c : cases) {
    for (const std::uint32_t options : {kWritable, kWritable | kWal}) {
      SCOPED_TRACE(std::string(c.name) + ", options " + std::to_string(options));
      EmptyFolder();
      Gate held;
      pid_t holder = -1;
      quorvan::database::DatabaseFileLock lock;
      if (c.openLibraryHeld) {
        holder = StartChild([&] {
          held.Enter();
          return OpenAndKeepOpen(held, File(), options);
        });
        held.Watch();
        ASSERT_TRUE(held.Reached(kChildSeconds * 1000));
      } else {
        std::error_code error;
        ASSERT_TRUE(lock.lock(fs::path(File()), quorvan::database::LockMode::shared, 0, error));
      }
      c.make();
      ExpectTheLibraryBuiltOrLeftAsItWas(
          [&] {
            UseLockBound(mFolder.Root(), kBoundMs);
            return true;
          },
          options, c.result, c.text);
      held.Open();
      if (holder != -1) {
        EXPECT_EQ(WaitForChild(holder), 0);
      }
    }
  }
}

// A user who may write the library's folder but only read another user's
// lock file builds a missing or an empty library (the lock held shared) and
// opens a healthy one. Only keeping aside a "-wal" left without its library
// needs the lock exclusive: that open fails, says the library was being
// created and why, and leaves the "-wal" as it was.
TEST_F(LibraryFilesTest, AnotherUsersLockFileLetsALibraryBeBuilt) {
  const struct {
    const char* name;
    std::function<void()> make;
    int result;
    std::string text = {};
  } cases[] = {
      {"a missing library", [] {}, 0},
      {"an empty library", [this] { WriteBytes(File(), ""); }, 0},
      {"a healthy library", [this] { MakeLibrary(2); }, 0},
      {"a \"-wal\" left without its library",
       [this] {
         WriteStaleWal(File());
         std::filesystem::remove(File());
       },
       9,
       "'" + File() + "' must be created beside companions left without it, but its lock '" +
           File() + ".lock' cannot be taken: Permission denied"},
  };
  GiveToNobody(mFolder.Root(), 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder();
    c.make();
    for (const char* suffix : kCompanions)
      if (std::filesystem::exists(File() + suffix))
        GiveToNobody(File() + suffix, 0644);
    GiveToNobody(Folder(), 0755);
    // Another user's: as root, root's own lock file, which nobody may only read.
    WriteBytes(File() + ".lock", "");
    ASSERT_EQ(::chmod((File() + ".lock").c_str(), ::geteuid() == 0 ? 0644 : 0444), 0);
    ExpectTheLibraryBuiltOrLeftAsItWas(BecomeNobody, kWritable, c.result, c.text);
  }
}

// A read-only open that meets a file holding no schema yet (one that another
// process is building, or whose builder was killed) finds no library there,
// and leaves the file as it was.
TEST_F(LibraryFilesTest, AReadOnlyOpenFindsNoLibraryInAFileWithoutSchema) {
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"an empty file", [this] { WriteBytes(File(), ""); }},
      {"a WAL file without tables", [this] { RawExec(File(), "PRAGMA journal_mode = WAL"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder();
    c.make();
    const std::string before = ReadBytes(File());
    std::string message;
    EXPECT_EQ(OpenLibrary(File(), 0, &message), 9);
    EXPECT_EQ(message, "No Database file found: '" + File() + "'");
    EXPECT_TRUE(ReadBytes(File()) == before);
  }
}

// A read-only open reads beside a writer's unfinished transaction instead
// of waiting for it.
TEST_F(LibraryFilesTest, AReadOnlyOpenReadsBesideAWriter) {
  MakeLibrary(2);
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  // Holds its transaction until the parent closes the release pipe.
  const pid_t writer = StartChild([&] {
    ::close(ready[0]);
    ::close(release[1]);
    sqlite3* db = nullptr;
    sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const int rc =
        sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM files", nullptr, nullptr, nullptr);
    const char done = rc == SQLITE_OK ? 'y' : 'n';
    char go;
    return ::write(ready[1], &done, 1) == 1 && ::read(release[0], &go, 1) == 0 ? 0 : 2;
  });
  ::close(ready[1]);
  ::close(release[0]);
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ASSERT_EQ(done, 'y');

  // Waiting for the writer would end in the alarm.
  const int reader = RunInChild(
      [&] {
        TRefPtr<LFileSystem> browser(new LFileSystem());
        browser->OpenDatabase(fs::path(File()), 0, 0, 0);
        // The writer's deletion is not committed.
        sqlite3* db = browser->GetDatabase()->GetConnection()->GetConnection();
        return quorvan::testing::queryRowsAsText(db, "SELECT count(*) > 0 FROM files", "|") ==
                       Strings{"1"}
                   ? 0
                   : 8;
      },
      20);
  ::close(release[1]);
  EXPECT_EQ(WaitForChild(writer), 0);
  EXPECT_EQ(reader, 0);
}

// Writing checkpoints the WAL once it passes its bound, and closing empties
// it while another connection still uses the database.
TEST_F(LibraryFilesTest, TheWalStaysBoundedAndIsEmptiedAtClose) {
  constexpr std::uintmax_t kFrameBytes = 4096 + 24;
  // The bound and one transaction's frames.
  constexpr std::uintmax_t kBound = (TDatabase::kWalAutoCheckpointPages + 100) * kFrameBytes;
  // Without checkpoints these one-file transactions, some 28 pages each,
  // write five bounds.
  constexpr int kFiles = 200;
  TRefPtr<LFileSystem> browser(new LFileSystem());
  browser->OpenDatabase(fs::path(File()), kWritable | kWal, 0, 0);
  // Another connection that has read the database: the browser's is not the
  // last one, whose close SQLite checkpoints anyway.
  migrationtest::FixtureConnection reader(File());
  ASSERT_EQ(quorvan::testing::queryRowsAsText(reader.Get(), "SELECT count(*) FROM version", "|"),
            Strings{"1"});
  std::uintmax_t largest = 0;
  for (int i = 0; i < kFiles; ++i) {
    AddFile(*browser, i);
    largest = std::max(largest, std::filesystem::file_size(File() + "-wal"));
  }
  EXPECT_LE(largest, kBound);
  browser->Forget();
  EXPECT_EQ(std::filesystem::file_size(File() + "-wal"), 0u);
  EXPECT_EQ(quorvan::testing::queryRowsAsText(reader.Get(),
                                              "SELECT count(*) FROM files WHERE name LIKE "
                                              "'sound-%'",
                                              "|"),
            Strings{std::to_string(kFiles)});
}

// A backup over a destination whose old "-wal" is still there reads the
// source's rows.
TEST_F(LibraryFilesTest, ABackupOverAStaleWalReadsTheSource) {
  const std::string destination = mFolder.At("Backup/files.db");
  std::filesystem::create_directories(mFolder.At("Backup"));
  WriteStaleWal(destination);
  TRefPtr<LFileSystem> browser(new LFileSystem());
  browser->OpenDatabase(fs::path(File()), kWritable | kWal, 0, 0);
  AddFile(*browser, 7);
  browser->GetDatabase()->GetConnection()->Backup(fs::path(destination), -1);
  EXPECT_EQ(Rows(destination, "SELECT count(*) FROM files WHERE name LIKE 'sound-7-%'"),
            Strings{"1"});
  EXPECT_EQ(Rows(destination, "PRAGMA integrity_check"), Strings{"ok"});
}

// A missing folder is made; an open that fails names the file and the
// system's reason.
TEST_F(LibraryFilesTest, AMissingFolderIsMadeAndFailuresNameTheirFile) {
  EXPECT_EQ(OpenLibrary(mFolder.At("new/Database/files.db"), kWritable), 0);
  WriteBytes(mFolder.At("blocked"), "a file where a folder should be");
  std::filesystem::create_directories(mFolder.At("folder.db"));
  const struct {
    std::string file;
    std::uint32_t options;
    std::string text;
  } cases[] = {
      {mFolder.At("blocked/Database/files.db"), kWritable,
       "Can't open the database: '" + mFolder.At("blocked/Database") + "': Not a directory"},
      {mFolder.At("folder.db"), kWritable,
       "Can't open the database: '" + mFolder.At("folder.db") +
           "': unable to open database file (Is a directory)"},
      {mFolder.At("missing/files.db"), 0,
       "No Database file found: '" + mFolder.At("missing/files.db") + "'"},
  };
  for (const auto& c : cases) {
    TRefPtr<LFileSystem> browser(new LFileSystem());
    try {
      browser->OpenDatabase(fs::path(c.file), c.options, 0, 0);
      ADD_FAILURE() << c.file << ": no exception";
    } catch (const TException& exception) {
      EXPECT_EQ(exception.GetMessageUtf8(), c.text);
    }
  }
}

} // namespace
