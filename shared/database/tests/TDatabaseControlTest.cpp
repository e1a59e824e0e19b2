/*
 * Covers opening a database file through TDatabaseControl, via TTestOwner. The cases are creation,
 * reopening, upgrading inside the opening transaction, recreating unusable files while keeping the
 * old file aside, refusing newer files and read-only changes, the rebuild lock, busy timeouts,
 * closing, and losing uncommitted rows to a kill. Each test uses test.db in a folder of its own.
 * MakeDatabase leaves a closed file at a given version. Raw reads it through an independent
 * connection. KeptCopies and WasRecreated judge whether the file was given up. Some tests fork a
 * child to change user or to be killed mid-write.
 */
#include "ConnectionTestSupport.h"

#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/database/TDatabaseControl.h"
#include "quorvan/testing/SqliteRows.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>

using conntest::TRawConnection;
using conntest::TTestOwner;
using ::testing::Contains;
using ::testing::ElementsAre;
using Rows = std::vector<std::string>;

namespace {

class TDatabaseControlTest : public conntest::TempFolderTest {
protected:
  // mFile is test.db inside the fixture's temporary folder, and every helper below works on it.
  TDatabaseControlTest() : mFile(File("test.db")) {}

  quorvan::filesystem::path Path() const { return quorvan::filesystem::path(mFile); }

  // A database at \p version made by a writable owner, closed again.
  void MakeDatabase(std::uint32_t version) {
    // A writable owner at the given schema version creates the missing file at that version;
    // closing leaves it ready to reopen.
    TTestOwner owner(true, version);
    owner.Open(Path(), owner.Callback());
    owner.Close();
  }
  // Opens a fresh raw connection per call, so the rows reflect what is on disk apart from any
  // owner's connection.
  Rows Raw(const std::string& sql) { return TRawConnection(mFile).Column(sql); }
  // The copies kept beside the file.
  Rows KeptCopies() const {
    Rows copies;
    // A folder entry counts as a kept copy when keptAsideOrder returns a true value for it
    // relative to the database path.
    for (const auto& entry : std::filesystem::directory_iterator(mFolder.GetPath().string()))
      if (quorvan::database::keptAsideOrder(Path(), entry.path().string()))
        copies.push_back(entry.path().string());
    return copies;
  }
  // A recreation keeps the file it gave up aside and builds the schema anew,
  // whether it gave the file up before or after the first connection.
  bool WasRecreated(const TTestOwner& owner) const {
    // Requires both a kept-aside copy and exactly one CreateSchema call.
    return !KeptCopies().empty() &&
           std::count(owner.mCalls.begin(), owner.mCalls.end(), "CreateSchema") == 1;
  }

  std::string mFile;
};

TEST_F(TDatabaseControlTest, CreatesANewFileWithVersionTableSchemaAndStatements) {
  TTestOwner owner(true);
  owner.OpenAndFlag(Path(), owner.Callback());
  EXPECT_TRUE(owner.IsOpen());
  // The order of hooks on a new file: functions, schema, temporary objects, statements (owner,
  // then component), then the creation hooks and finally DidOpen.
  EXPECT_THAT(owner.mCalls,
              ElementsAre("RegisterFunctions", "CreateSchema", "CreateTemporaryObjects",
                          "RegisterStatements", "component RegisterStatements", "DidCreate",
                          "component DidCreate", "DidOpen"));
  EXPECT_NE(owner.FindStatement(conntest::kSelectItems), nullptr);
  // A new file gets the row 7|1, page size 4096, the version table's exact SQL text, and
  // sqlite_stat1.
  EXPECT_EQ(Raw("SELECT version, platform FROM version;"), Rows{"7|1"});
  EXPECT_EQ(Raw("PRAGMA page_size;"), Rows{"4096"});
  EXPECT_EQ(Raw("SELECT sql FROM sqlite_master WHERE name = 'version'"),
            Rows{"CREATE TABLE version (  version  INT,         platform INT )"});
  EXPECT_EQ(Raw("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), Rows{"1"});
}

TEST_F(TDatabaseControlTest, ReopensAUsableFileWritableAndReadOnly) {
  MakeDatabase(7);
  {
    TTestOwner owner(true);
    owner.Open(Path(), owner.Callback());
    // Reopening at the current version skips CreateSchema and calls DidOpenWritable in place of
    // DidCreate.
    EXPECT_THAT(owner.mCalls,
                ElementsAre("RegisterFunctions", "CreateTemporaryObjects", "RegisterStatements",
                            "component RegisterStatements", "DidOpenWritable",
                            "component DidOpenWritable", "DidOpen"));
    TDbStatement* insert = owner.FindStatement(conntest::kInsertItem);
    ASSERT_NE(insert, nullptr);
    quorvan::database::Transaction transaction;
    owner.BeginExclusiveTransaction(transaction);
    insert->BindUtf8(":name", "kept").Exec();
    SCommitTransaction(transaction);
  }
  // A read-only owner opens the same file, gets DidOpenReadOnly and sees the committed row.
  TTestOwner reader(false);
  reader.Open(Path(), reader.Callback());
  EXPECT_THAT(reader.mCalls, Contains("component DidOpenReadOnly"));
  EXPECT_EQ(Raw("SELECT name FROM items"), Rows{"kept"});
}

TEST_F(TDatabaseControlTest, OlderFileIsUpgradedInsideTheOpeningTransaction) {
  MakeDatabase(5);
  logtest::CapturedLines lines;
  TTestOwner owner(true);
  // The callback receives the file version and the schema version, and must write the new version
  // itself before returning true.
  owner.mUpgrade = [&owner](std::uint32_t, std::uint32_t schema) {
    owner.GetDatabase()->Exec("CREATE TABLE added (x)");
    owner.WriteVersion(schema);
    return true;
  };
  owner.Open(Path(), owner.Callback());
  using Call = std::pair<std::uint32_t, std::uint32_t>;
  // One call with (5, 7). The file keeps the callback's table and version 7, so the upgrade was
  // committed rather than rebuilt.
  EXPECT_EQ(owner.mUpgradeCalls, (std::vector<Call>{{5, 7}}));
  EXPECT_FALSE(WasRecreated(owner));
  EXPECT_THAT(owner.mCalls, Contains("component DidOpenWritable"));
  EXPECT_NE(owner.FindStatement(conntest::kSelectItems), nullptr);
  EXPECT_THAT(lines.Lines(), Contains("info: Database: Database is at version 5, upgrade to 7"));
  EXPECT_EQ(Raw("SELECT version FROM version"), Rows{"7"});
  EXPECT_EQ(Raw("SELECT count(*) FROM sqlite_master WHERE name = 'added'"), Rows{"1"});
}

TEST_F(TDatabaseControlTest, FailedUpgradeRollsBackAndRecreates) {
  MakeDatabase(5);
  TTestOwner owner(true);
  // The callback returns false after creating a table. Its table is rolled back (count 0) and the
  // file is recreated at 7.
  owner.mUpgrade = [&owner](std::uint32_t, std::uint32_t) {
    owner.GetDatabase()->Exec("CREATE TABLE half (x)");
    return false;
  };
  owner.Open(Path(), owner.Callback());
  EXPECT_TRUE(WasRecreated(owner));
  EXPECT_THAT(owner.mCalls, Contains("component DidCreate"));
  EXPECT_EQ(Raw("SELECT version FROM version"), Rows{"7"});
  EXPECT_EQ(Raw("SELECT count(*) FROM sqlite_master WHERE name = 'half'"), Rows{"0"});
}

// A step whose statement SQLite refuses for a reason of the environment (here
// its authorizer: a permission) says nothing about the file: the open fails
// with that cause and the file stays as it is.
TEST_F(TDatabaseControlTest, AnUpgradeStepThatCannotPrepareForAnOutsideReasonKeepsTheFile) {
  MakeDatabase(5);
  const std::string before = conntest::ReadBytes(mFile);
  TTestOwner owner(true);
  owner.mUpgrade = [&owner](std::uint32_t, std::uint32_t) {
    sqlite3* connection = owner.GetDatabase()->GetConnection();
    // The authorizer denies every action, so Prepare throws. It is removed before rethrowing, so
    // later statements on this connection are not refused.
    const auto deny = [](void*, int, const char*, const char*, const char*, const char*) {
      return SQLITE_DENY;
    };
    sqlite3_set_authorizer(connection, deny, nullptr);
    try {
      owner.GetStatementRegistry().Prepare("SELECT count(*) FROM items");
    } catch (...) {
      sqlite3_set_authorizer(connection, nullptr, nullptr);
      throw;
    }
    return true;
  };
  try {
    owner.Open(Path(), owner.Callback());
    ADD_FAILURE() << "no exception";
  } catch (const IDatabase::TDatabaseException& exception) {
    // The failure surfaces as a TDatabaseException with code 3 whose message names the file.
    EXPECT_EQ(exception.GetCode(), 3u);
    EXPECT_THAT(exception.GetMessageUtf8(), ::testing::HasSubstr(mFile));
  }
  EXPECT_FALSE(WasRecreated(owner));
  EXPECT_EQ(conntest::ReadBytes(mFile), before);
  EXPECT_THAT(KeptCopies(), ::testing::IsEmpty());
}

TEST_F(TDatabaseControlTest, UnusableVersionStatesAreRecreatedWithTheirReason) {
  struct Case {
    const char* name;
    const char* damage;
    const char* line;
    const char* reason;
  };
  const Case cases[] = {
      {"platform", "UPDATE version SET platform = 2",
       "info: Database: Database is from a different platform.  Need to recreate",
       "other-platform"},
      {"third column", "ALTER TABLE version ADD COLUMN extra INT",
       "info: Database: Database is at a unknown version.  Need to recreate", "unknown-version"},
      {"INTEGER",
       "DROP TABLE version; CREATE TABLE version (version INTEGER, platform INT);"
       "INSERT INTO version VALUES (7, 1)",
       "info: Database: Database is at a unknown version.  Need to recreate", "unknown-version"},
      {"no row", "DELETE FROM version",
       "info: Database: Database is at a unknown version.  Need to recreate", "unknown-version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file makes MakeDatabase start each case from a new file.
    std::remove(mFile.c_str());
    MakeDatabase(7);
    ASSERT_EQ(TRawConnection(mFile).Exec(c.damage), SQLITE_OK);
    logtest::CapturedLines lines;
    TTestOwner owner(true);
    owner.Open(Path(), owner.Callback());
    EXPECT_TRUE(owner.mUpgradeCalls.empty());
    EXPECT_TRUE(WasRecreated(owner));
    EXPECT_THAT(lines.Lines(), Contains(c.line));
    EXPECT_THAT(lines.Lines(), Contains("info: Database: Reopen file: '" + mFile + "'"));
    EXPECT_THAT(lines.Lines(),
                Contains(::testing::StartsWith("warning: Database: kept " + mFile + " aside as " +
                                               mFile + "." + c.reason + "-")));
    owner.Close();
    EXPECT_EQ(Raw("SELECT version, platform FROM version"), Rows{"7|1"});
  }
}

// A newer program's file is neither upgraded nor rebuilt.
TEST_F(TDatabaseControlTest, ANewerFileIsLeftAsItIs) {
  // Version 9 is newer than the program's 7. The open throws with the two versions, logs that the
  // file was left as it is, and neither rewrites the file nor keeps a copy.
  MakeDatabase(9);
  const std::string before = conntest::ReadBytes(mFile);
  logtest::CapturedLines lines;
  TTestOwner owner(true);
  try {
    owner.Open(Path(), owner.Callback());
    FAIL() << "no exception";
  } catch (const TException& exception) {
    EXPECT_EQ(exception.GetMessageUtf8(),
              "Database is not usable: '" + mFile + "' is at version 9, newer than 7");
  }
  EXPECT_FALSE(WasRecreated(owner));
  EXPECT_THAT(lines.Lines(),
              Contains("info: Database: Database is at version 9, newer than 7: left as it is"));
  EXPECT_EQ(conntest::ReadBytes(mFile), before);
  EXPECT_THAT(KeptCopies(), ::testing::IsEmpty());
}

// A read-only open of a missing file throws "No Database file found". A read-only open of an older
// file throws without calling the upgrade and without a database object. Either way the bytes stay
// the same.
TEST_F(TDatabaseControlTest, ReadOnlyOpensNeverChangeTheFile) {
  TTestOwner missing(false);
  try {
    missing.Open(Path(), missing.Callback());
    FAIL() << "no exception";
  } catch (const TException& exception) {
    EXPECT_EQ(exception.GetMessageUtf8(), "No Database file found: '" + mFile + "'");
  }
  MakeDatabase(5);
  const std::string before = conntest::ReadBytes(mFile);
  TTestOwner owner(false);
  try {
    owner.Open(Path(), owner.Callback());
    FAIL() << "no exception";
  } catch (const TException& exception) {
    EXPECT_EQ(exception.GetMessageUtf8(),
              "Database is not usable: '" + mFile + "' is at version 5, older than 7");
  }
  EXPECT_TRUE(owner.mUpgradeCalls.empty());
  EXPECT_EQ(owner.GetDatabase(), nullptr);
  EXPECT_EQ(conntest::ReadBytes(mFile), before);
}

TEST_F(TDatabaseControlTest, DamagedFilesAreRebuiltWhenWritable) {
  struct Case {
    const char* name;
    bool truncate; // else a garbage header
  };
  for (const Case c : {Case{"garbage", false}, Case{"truncated", true}}) {
    SCOPED_TRACE(c.name);
    std::remove(mFile.c_str());
    MakeDatabase(7);
    {
      TRawConnection raw(mFile);
      // Twenty rows of 6000 hex characters spread the data over many pages, so halving the file
      // cuts into them.
      raw.Exec("INSERT INTO items (name) SELECT hex(randomblob(3000)) FROM "
               "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
               "SELECT i FROM n)");
    }
    std::string bytes = conntest::ReadBytes(mFile);
    if (c.truncate)
      bytes.resize(bytes.size() / 2);
    else
      bytes.replace(0, 100, std::string(100, 'x'));
    conntest::WriteBytes(mFile, bytes);

    TTestOwner reader(false);
    try {
      // A read-only open reports corruption and leaves the damaged bytes alone. The writable open
      // that follows rebuilds the file, and exactly one kept copy holds the damaged bytes.
      reader.Open(Path(), reader.Callback());
      FAIL() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
      EXPECT_TRUE(exception.IsCorruption());
    }
    EXPECT_EQ(conntest::ReadBytes(mFile), bytes);

    TTestOwner owner(true);
    owner.Open(Path(), owner.Callback());
    EXPECT_THAT(owner.mCalls, Contains("component DidCreate"));
    owner.Close();
    EXPECT_EQ(Raw("SELECT version, platform FROM version"), Rows{"7|1"});
    EXPECT_EQ(Raw("PRAGMA integrity_check"), Rows{"ok"});
    EXPECT_FALSE(conntest::Exists(mFile + "-corrupted.txt"));
    // The damaged file is kept beside the new one.
    const Rows kept = KeptCopies();
    EXPECT_EQ(
        std::count_if(kept.begin(), kept.end(),
                      [&](const std::string& copy) { return conntest::ReadBytes(copy) == bytes; }),
        1);
  }
}

// Giving a file up and rebuilding it is one opener's at a time, and never
// while another connection has the file open: an opener waits within the
// lock bound, then says what it waited for and leaves the file as it is.
TEST_F(TDatabaseControlTest, AnOpenWaitsForTheRebuildLockWithinTheBound) {
  using quorvan::database::LockMode;
  // 4096 bytes of 'x' are not a database, so every open must rebuild the file. An exclusive lock
  // already held makes the open give up while opening. A shared one makes it give up only once it
  // must rebuild. Both fail with code 5 and touch nothing.
  const std::string garbage(4096, 'x');
  const struct {
    LockMode held;
    std::string text;
  } cases[] = {
      {LockMode::exclusive,
       "Opening '" + mFile + "' gave up waiting for the lock on '" + mFile + ".lock' after "},
      {LockMode::shared, "'" + mFile + "' must be rebuilt, but gave up waiting for the lock on '" +
                             mFile + ".lock' after "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears copies from the previous case, so the count checks below start from zero.
    for (const std::string& copy : KeptCopies())
      std::remove(copy.c_str());
    conntest::WriteBytes(mFile, garbage);
    {
      quorvan::database::DatabaseFileLock held;
      std::error_code error;
      ASSERT_TRUE(held.lock(Path(), c.held, 0, error)) << error.message();
      TTestOwner owner(true);
      try {
        owner.Open(Path(), owner.Callback());
        FAIL() << "no exception";
      } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), 5u);
        EXPECT_THAT(exception.GetMessageUtf8(), ::testing::HasSubstr(c.text));
      }
      EXPECT_EQ(conntest::ReadBytes(mFile), garbage);
      EXPECT_THAT(KeptCopies(), ::testing::IsEmpty());
    }
    // The held lock was released at the end of the block, so this open rebuilds the file and keeps
    // exactly one copy with the garbage bytes.
    TTestOwner owner(true);
    owner.Open(Path(), owner.Callback());
    EXPECT_THAT(owner.mCalls, Contains("component DidCreate"));
    ASSERT_EQ(KeptCopies().size(), 1u);
    EXPECT_EQ(conntest::ReadBytes(KeptCopies()[0]), garbage);
  }
}

// An open that failed while it held the lock exclusive leaves no lock
// behind: opened again where the lock cannot be had, the same control gives
// nothing up.
TEST_F(TDatabaseControlTest, AFailedGiveUpLeavesNoLockForTheNextOpen) {
  const std::string garbage(4096, 'x');
  conntest::WriteBytes(mFile, garbage);
  TTestOwner owner(true);
  // Gives the file up, then fails to build the new one.
  owner.mFailRegistration = true;
  // The first open gives the garbage file up (one kept copy), then fails while building the new
  // one.
  EXPECT_THROW(owner.Open(Path(), owner.Callback()), TException);
  ASSERT_EQ(KeptCopies().size(), 1u);
  conntest::WriteBytes(mFile, garbage);
  const std::string lock = mFile + ".lock";
  // Replacing the lock file with a directory makes the lock impossible to take. The next open must
  // therefore report that, rather than find a lock still held by the failed open.
  ASSERT_EQ(std::remove(lock.c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directory(lock));
  owner.mFailRegistration = false;
  try {
    owner.Open(Path(), owner.Callback());
    ADD_FAILURE() << "no exception";
  } catch (const TException& exception) {
    EXPECT_THAT(exception.GetMessageUtf8(),
                ::testing::HasSubstr("must be rebuilt, but its lock '" + lock +
                                     "' cannot be taken: Is a directory"));
  }
  // The file is untouched and no second copy is kept.
  EXPECT_TRUE(conntest::ReadBytes(mFile) == garbage);
  EXPECT_EQ(KeptCopies().size(), 1u);
}

// A connection waits for locks the whole bound once open, and also when it
// was made outside an open.
TEST_F(TDatabaseControlTest, AConnectionWaitsTheWholeBound) {
  MakeDatabase(7);
  // Reads busy_timeout back through the connection. Both the opened owner and one whose connection
  // was made by CreateConnection and opened directly report 100.
  const auto busyTimeout = [](TTestOwner& owner) {
    return quorvan::testing::queryRowsAsText(owner.GetDatabase()->GetConnection(),
                                             "PRAGMA busy_timeout", "|");
  };
  TTestOwner opened(true);
  opened.Open(Path(), opened.Callback());
  EXPECT_EQ(busyTimeout(opened), Rows{"100"});
  TTestOwner made(true);
  made.CreateConnection(Path());
  made.GetDatabase()->Open();
  EXPECT_EQ(busyTimeout(made), Rows{"100"});
  made.Close();
}

TEST_F(TDatabaseControlTest, ALockedFileFailsToOpenAndStaysUntouched) {
  MakeDatabase(7);
  TRawConnection locker(mFile);
  // The raw connection holds an exclusive transaction with an uncommitted insert. The owner's open
  // fails and recreates nothing. After COMMIT the row is still there, so the file was never
  // replaced.
  ASSERT_EQ(locker.Exec("BEGIN EXCLUSIVE; INSERT INTO items (name) VALUES ('locked')"), SQLITE_OK);
  const std::string before = conntest::ReadBytes(mFile);
  TTestOwner owner(true);
  EXPECT_THROW(owner.Open(Path(), owner.Callback()), TException);
  EXPECT_EQ(owner.GetDatabase(), nullptr);
  EXPECT_FALSE(WasRecreated(owner));
  EXPECT_EQ(conntest::ReadBytes(mFile), before);
  ASSERT_EQ(locker.Exec("COMMIT"), SQLITE_OK);
  EXPECT_EQ(locker.Column("SELECT name FROM items"), Rows{"locked"});
}

// Runs as the unprivileged user "nobody" when the test runs as root, whom
// permissions do not bind. A usable file opens (reading needs no write); a
// damaged one cannot be rebuilt there, so its open fails: both stay as
// they are.
TEST_F(TDatabaseControlTest, AnUnwritableFolderKeepsItsFiles) {
  // 65534 is used as the user and group "nobody". Ownership is changed only when running as root.
  // The folder becomes 0555 and the files 0444, so nothing in the folder can be written.
  constexpr uid_t kNobody = 65534;
  const std::string damaged = File("damaged.db");
  MakeDatabase(7);
  conntest::WriteBytes(damaged, std::string(4096, 'x'));
  const std::string usableBytes = conntest::ReadBytes(mFile);
  const std::string folder = mFolder.GetPath().string();
  const bool root = ::geteuid() == 0;
  for (const std::string& path : {folder, mFile, damaged}) {
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    ::chmod(path.c_str(), path == folder ? 0555 : 0444);
  }
  // The child sets bits of its exit code: 4 if it cannot drop to nobody (group before user, since
  // a dropped user can no longer change group), 1 if the usable file fails to open, 2 if the
  // damaged file opens or fails with something other than TException. The parent expects 0.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(4);
    int code = 0;
    try {
      TTestOwner owner(true);
      owner.Open(Path(), owner.Callback());
    } catch (...) {
      code |= 1;
    }
    try {
      TTestOwner owner(true);
      owner.Open(quorvan::filesystem::path(damaged), owner.Callback());
      code |= 2;
    } catch (const TException&) {
    } catch (...) {
      code |= 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(conntest::ReadBytes(mFile), usableBytes);
  EXPECT_EQ(conntest::ReadBytes(damaged), std::string(4096, 'x'));
  EXPECT_FALSE(conntest::Exists(damaged + "-corrupted.txt"));
}

// Closing tells the components, so that the same object opens again.
TEST_F(TDatabaseControlTest, CloseTellsTheComponentsAndTheObjectOpensAgain) {
  TTestOwner owner(true);
  // Two rounds on the same object. After each Close no statement is found, and the last hook
  // called is "component WillClose".
  for (int round = 0; round < 2; ++round) {
    owner.mCalls.clear();
    owner.OpenAndFlag(Path(), owner.Callback());
    EXPECT_NE(owner.FindStatement(conntest::kSelectItems), nullptr);
    owner.Close();
    EXPECT_FALSE(owner.IsOpen());
    EXPECT_EQ(owner.FindStatement(conntest::kSelectItems), nullptr);
    ASSERT_FALSE(owner.mCalls.empty());
    EXPECT_EQ(owner.mCalls.back(), "component WillClose") << round;
  }
}

TEST_F(TDatabaseControlTest, AFailingHookOfAUsableFileRecreatesIt) {
  MakeDatabase(7);
  TTestOwner owner(true);
  owner.mFailRegistration = true;
  // Registration fails on a usable file, which leads to recreation. That fails too, so the open
  // throws after the file was kept aside and CreateSchema ran once.
  EXPECT_THROW(owner.Open(Path(), owner.Callback()), TException); // fails again on creation
  EXPECT_TRUE(WasRecreated(owner));
  EXPECT_EQ(owner.GetDatabase(), nullptr);
}

TEST_F(TDatabaseControlTest, InMemoryAlwaysCreates) {
  TTestOwner owner(true);
  owner.OpenInMemory();
  EXPECT_TRUE(owner.IsOpen());
  EXPECT_THAT(owner.mCalls, Contains("DidCreate"));
  std::uint32_t version = 0, platform = 0;
  // The stored row is 7|1. Expecting 8 gives Older, expecting 6 gives Newer, and platform 2 gives
  // OtherPlatform. Platform 0 is accepted as Usable.
  EXPECT_EQ(owner.ReadVersionState(7, 1, version, platform), TVersionState::Usable);
  EXPECT_EQ(version, 7u);
  EXPECT_EQ(owner.ReadVersionState(8, 1, version, platform), TVersionState::Older);
  EXPECT_EQ(owner.ReadVersionState(6, 1, version, platform), TVersionState::Newer);
  EXPECT_EQ(owner.ReadVersionState(7, 2, version, platform), TVersionState::OtherPlatform);
  EXPECT_EQ(owner.ReadVersionState(7, 0, version, platform), TVersionState::Usable);
  owner.WriteVersion(12);
  EXPECT_EQ(owner.ReadVersionState(12, 1, version, platform), TVersionState::Usable);
  owner.Close();
  EXPECT_FALSE(owner.IsOpen());
  // After Close the call still returns Usable but leaves version at 0.
  EXPECT_EQ(owner.ReadVersionState(12, 1, version, platform), TVersionState::Usable);
  EXPECT_EQ(version, 0u);
}

TEST(SqlLoggingTest, MatchesCategoriesExactly) {
  const TString fileSystem("FileSystem");
  // A null list disables logging. An empty list or an empty category enables it. Otherwise the
  // category must equal one comma-separated entry exactly, case included.
  EXPECT_FALSE(TDatabaseControl::SIsSqlLoggingEnabledFor(nullptr, fileSystem));
  EXPECT_TRUE(TDatabaseControl::SIsSqlLoggingEnabledFor("", fileSystem));
  EXPECT_TRUE(TDatabaseControl::SIsSqlLoggingEnabledFor("Other", TString()));
  EXPECT_TRUE(TDatabaseControl::SIsSqlLoggingEnabledFor("Other,FileSystem", fileSystem));
  EXPECT_TRUE(TDatabaseControl::SIsSqlLoggingEnabledFor("Other,FileSystem", TString("Other")));
  EXPECT_FALSE(TDatabaseControl::SIsSqlLoggingEnabledFor("Other,filesystem", fileSystem));
  EXPECT_FALSE(TDatabaseControl::SIsSqlLoggingEnabledFor("Other,FileSystems", fileSystem));
}

// A child writes inside a transaction and is killed before its commit.
TEST_F(TDatabaseControlTest, AKillDuringAWriteLosesOnlyTheUncommittedRows) {
  // In the "opening transaction" case the owner expects 8, so Open runs the upgrade, which inserts
  // and kills the process. In the other case the child opens at 7 and is killed after 100 inserts
  // in an exclusive transaction. Each reopen sees no items, integrity "ok" and the version still
  // at 7|1.
  for (const bool inOpeningTransaction : {false, true}) {
    SCOPED_TRACE(inOpeningTransaction ? "opening transaction" : "later transaction");
    std::remove(mFile.c_str());
    MakeDatabase(7);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      try {
        TTestOwner owner(true, inOpeningTransaction ? 8 : 7);
        owner.mUpgrade = [&owner](std::uint32_t, std::uint32_t) {
          owner.GetDatabase()->Exec("INSERT INTO items (name) VALUES ('upgrade')");
          ::raise(SIGKILL);
          return true;
        };
        owner.Open(Path(), owner.Callback());
        quorvan::database::Transaction transaction;
        owner.BeginExclusiveTransaction(transaction);
        for (int i = 0; i < 100; ++i)
          owner.FindStatement(conntest::kInsertItem)->BindInt(":name", i).Exec();
        ::raise(SIGKILL);
      } catch (...) {
      }
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have died by the signal; an exit with code 3 would mean the kill never
    // happened.
    ASSERT_TRUE(WIFSIGNALED(status));
    TTestOwner owner(true);
    owner.Open(Path(), owner.Callback());
    owner.Close();
    EXPECT_EQ(Raw("SELECT count(*) FROM items"), Rows{"0"});
    EXPECT_EQ(Raw("PRAGMA integrity_check"), Rows{"ok"});
    EXPECT_EQ(Raw("SELECT version, platform FROM version"), Rows{"7|1"});
  }
  // A committed row survives the close. A fresh IDatabase given the path then removes both the
  // database and its journal.
  TTestOwner owner(true);
  owner.Open(Path(), owner.Callback());
  ADatabaseTransaction transaction(owner);
  owner.FindStatement(conntest::kInsertItem)->BindUtf8(":name", "committed").Exec();
  transaction.Commit();
  owner.Close();
  EXPECT_EQ(Raw("SELECT name FROM items"), Rows{"committed"});
  // PERSIST keeps the journal after a clean close; deleting the files takes it.
  EXPECT_TRUE(conntest::Exists(mFile + "-journal"));
  TInterfaceRefPtr<IDatabase> remover = SCreateDatabase();
  remover->SetPath(Path());
  remover->DeleteDatabaseFiles();
  EXPECT_FALSE(conntest::Exists(mFile));
  EXPECT_FALSE(conntest::Exists(mFile + "-journal"));
}

} // namespace
