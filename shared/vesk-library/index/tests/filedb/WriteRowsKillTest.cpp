// A writer killed in the middle of its writes: a child process adds files to
// a library database, one transaction each, and reports every commit through
// a pipe; after a fixed number of commits the parent kills it. The file left
// behind must be sound and hold every reported commit.

#include "FileDatabaseFixture.h"

#include "quorvan/vesk_library/TFileRecord.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using quorvan::vesk_library::Metadata;

namespace {

using filedbtest::FileDatabaseFixture;

// Each item gets its own name and date and lands in one of five shared folders below /kill, so
// every call adds a new file row, while only the first items also create folders.
TFileRecord Record(int item) {
  TFileRecord record;
  record.mRootName = TString("/");
  record.mFolders = {TString("kill"), TString::FromUtf8("folder-" + std::to_string(item % 5))};
  record.mFileName = TString::FromUtf8("file-" + std::to_string(item) + ".wav");
  record.mFileType = SFourCharCode("wav-");
  record.mModDate = 1000 + item;
  record.mSize = 10;
  return record;
}

// The child's loop; never returns.
[[noreturn]] void WriteUntilKilled(const std::string& file, std::uint32_t options, int reportFd) {
  // Runs in the forked child only; it leaves through _exit, which skips atexit handlers and stdio
  // flushing, so the parent's test state is never torn down twice.
  TRefPtr<TFileDatabase> database(new TFileDatabase(options));
  database->SetBusyTimeout(100);
  database->OpenAndFlag(quorvan::filesystem::path(file), TUpgradeCallback());
  // A byte is written only after AddOrUpdateFileByName has returned, so each byte the parent reads
  // stands for a finished commit. Code 3 means the pipe failed and code 2 means the loop ran out;
  // the kill is meant to come first.
  for (int item = 0; item < 1000000; ++item) {
    Metadata metadata;
    metadata.mVersion = 2;
    metadata.addValue<std::string>(SFourCharCode("titl"), "Take " + std::to_string(item));
    metadata.addValue<std::string>(SFourCharCode("Keyw"), "Kill|K" + std::to_string(item % 3));
    database->AddOrUpdateFileByName(Record(item), metadata);
    const char done = 1;
    if (write(reportFd, &done, 1) != 1)
      _exit(3);
  }
  _exit(2);
}

class WriteRowsKillTest : public FileDatabaseFixture {};

TEST_F(WriteRowsKillTest, AKilledWriterLeavesASoundFileWithEveryCommit) {
  struct Case {
    const char* name;
    std::uint32_t options;
    int commits;
  };
  const Case cases[] = {
      {"journal, first commit", TFileDatabase::kOptionWritable, 1},
      {"journal, later", TFileDatabase::kOptionWritable, 40},
      {"wal, first commit", TFileDatabase::kOptionWritable | TFileDatabase::kOptionUseWal, 1},
      {"wal, later", TFileDatabase::kOptionWritable | TFileDatabase::kOptionUseWal, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the fixture's restored copy, so journal and WAL runs do not see each
    // other's rows.
    RestoreCopy();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      WriteUntilKilled(File(), c.options, fds[1]);
    }
    // The parent closes its write end, so read returns 0 once the child is gone and the loop ends
    // early instead of blocking.
    close(fds[1]);
    int reported = 0;
    char done = 0;
    while (reported < c.commits && read(fds[0], &done, 1) == 1)
      ++reported;
    // The child may commit more while the parent reads, which is why the stored count is checked
    // with GE, not EQ.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    ASSERT_EQ(reported, c.commits) << "the writer stopped early";
    // Death by signal shows that the kill, not exit code 2 or 3, ended the child.
    ASSERT_TRUE(WIFSIGNALED(status));

    // Reopening with the child's options lets the database recover its rollback journal or WAL
    // before the checks.
    Open(c.options);
    EXPECT_EQ(OwnRows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // Every row with a parent must have the ancestor pair linking it to that parent.
    EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM files AS f WHERE f.parent_id > 0 AND NOT EXISTS"
                      " (SELECT 1 FROM ancestors AS a WHERE a.file_id = f.file_id"
                      " AND a.ancestor_id = f.parent_id)"),
              std::vector<std::string>{"0"});
    // An aggr_id that is set must name an existing search_aggregation row.
    EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM files WHERE aggr_id IS NOT NULL AND aggr_id NOT IN"
                      " (SELECT ROWID FROM search_aggregation)"),
              std::vector<std::string>{"0"});
    const std::vector<std::string> stored =
        OwnRows("SELECT COUNT(*) FROM files WHERE name LIKE 'file-%'");
    ASSERT_EQ(stored.size(), 1u);
    // Every reported commit must be stored, and more are allowed, since the writer may commit
    // again before the kill.
    EXPECT_GE(std::stoi(stored.front()), c.commits);
    // Every stored file has its metadata and keyword with it.
    EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM files AS f WHERE f.name LIKE 'file-%' AND"
                      " (NOT EXISTS (SELECT 1 FROM metadata AS m WHERE m.file_id = f.file_id)"
                      " OR NOT EXISTS (SELECT 1 FROM keywords AS k WHERE k.file_id = f.file_id))"),
              std::vector<std::string>{"0"});
    CloseDatabase();
  }
}

} // namespace
