// A test fixture over a real library database: a fresh files.db is created
// once per test suite in a temporary folder, and each test gets its own copy
// ("<case folder>/Database/files.db") on which it opens a TFileDatabase. Raw
// SQLite reads and writes beside the database check and prepare rows.
// LibraryFixture adds a library that a suite prepares once in a tree of real
// files, opened as a fresh copy for each case.
//
// Thread-safety: one test thread.
#pragma once

#include "Kestos/environment/TestEnv.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/testing/SqliteRows.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace filedbtest {

// The rows' names, sorted: what a query lists, whatever its order.
inline std::vector<std::string> SortedNames(const std::vector<TFileData>& rows) {
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (const TFileData& row : rows)
    names.push_back(row.mName.ToUtf8String());
  std::sort(names.begin(), names.end());
  return names;
}

// Every row of \p sql on \p db, its columns joined by "|" ("NULL" for
// NULL); "error: ..." when the query fails.
inline std::vector<std::string> QueryRows(sqlite3* db, const std::string& sql) {
  return quorvan::testing::queryRowsAsText(db, sql, "|");
}

// A plain SQLite connection beside the database layer, with a short busy
// time-out.
class RawConnection {
public:
  explicit RawConnection(const std::string& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &mDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK)
        << file;
    sqlite3_busy_timeout(mDb, 50);
  }
  ~RawConnection() { sqlite3_close_v2(mDb); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  int Exec(const std::string& sql) {
    return sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // Every row, its columns joined by "|" ("NULL" for NULL); "error: ..." when
  // the query fails.
  std::vector<std::string> Rows(const std::string& sql) { return QueryRows(mDb, sql); }
  sqlite3* Get() const { return mDb; }

private:
  sqlite3* mDb = nullptr;
};

class FileDatabaseFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sSuiteFolder = std::make_unique<NTestEnv::TTempFolder>("filedb-suite");
    sTemplate = sSuiteFolder->GetPath().string() + "/files.db";
    TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
    database->SetBusyTimeout(100);
    database->OpenAndFlag(quorvan::filesystem::path(sTemplate), TUpgradeCallback());
    database->Close();
  }
  static void TearDownTestSuite() { sSuiteFolder.reset(); }

  void SetUp() override {
    std::filesystem::create_directories(DatabaseFolder());
    std::filesystem::copy_file(sTemplate, File());
  }
  void TearDown() override { mDatabase = TRefPtr<TFileDatabase>(); }

  // Closes the database and puts a fresh copy of the suite's file in place
  // of this test's copy and its side files.
  void RestoreCopy() {
    CloseDatabase();
    for (const char* suffix : {"", "-journal", "-wal", "-shm", "-corrupted.txt"})
      std::filesystem::remove(File() + suffix);
    std::filesystem::copy_file(sTemplate, File());
  }
  // RestoreCopy with \p library (a suite's prepared file) in place of the
  // fresh one, then Open.
  TFileDatabase& OpenCopyOf(const std::string& library) {
    RestoreCopy();
    std::filesystem::copy_file(library, File(), std::filesystem::copy_options::overwrite_existing);
    return Open();
  }

  // The freshly created file of the suite; never open it writable.
  static const std::string& TemplateFile() { return sTemplate; }
  std::string DatabaseFolder() const { return mFolder.GetPath().string() + "/Database"; }
  // This test's copy.
  std::string File() const { return DatabaseFolder() + "/files.db"; }

  // Opens a new TFileDatabase with \p options on this test's copy (busy
  // time-out 100 ms) and keeps it until the test ends or the next Open.
  TFileDatabase& Open(std::uint32_t options = TFileDatabase::kOptionWritable) {
    mDatabase = TRefPtr<TFileDatabase>();
    mDatabase = TRefPtr<TFileDatabase>(new TFileDatabase(options));
    mDatabase->SetBusyTimeout(100);
    mDatabase->OpenAndFlag(quorvan::filesystem::path(File()), TUpgradeCallback());
    return *mDatabase;
  }
  TFileDatabase& Db() { return *mDatabase; }
  void CloseDatabase() { mDatabase = TRefPtr<TFileDatabase>(); }

  // Raw SQL on this test's copy.
  std::vector<std::string> Rows(const std::string& sql) { return RawConnection(File()).Rows(sql); }
  int Exec(const std::string& sql) { return RawConnection(File()).Exec(sql); }
  // Raw SQL on the open database's own connection (its temporary objects
  // and functions included).
  std::vector<std::string> OwnRows(const std::string& sql) {
    return QueryRows(mDatabase->GetConnection()->GetConnection(), sql);
  }
  // A label statement is registered, leaves the order to the browser (no
  // ORDER BY) and prepares on the own connection; answers its plan.
  std::string ExpectLabelStatement(const char* sql) {
    const std::string text(sql);
    EXPECT_NE(mDatabase->FindStatement(sql), nullptr) << text;
    EXPECT_EQ(text.find("ORDER BY"), std::string::npos) << text;
    std::string plan;
    for (const std::string& row : OwnRows("EXPLAIN QUERY PLAN " + text))
      plan += row + "\n";
    EXPECT_EQ(plan.find("error:"), std::string::npos) << plan;
    return plan;
  }
  int OwnExec(const std::string& sql) {
    return sqlite3_exec(mDatabase->GetConnection()->GetConnection(), sql.c_str(), nullptr, nullptr,
                        nullptr);
  }

  NTestEnv::TTempFolder mFolder{"filedb"};
  TRefPtr<TFileDatabase> mDatabase;

private:
  inline static std::unique_ptr<NTestEnv::TTempFolder> sSuiteFolder;
  inline static std::string sTemplate;
};

// A suite's library prepared once in a tree of real files; each case opens a
// fresh copy of it in SetUp. \p Suite is the deriving suite, so that every
// suite has its own tree and library.
template <class Suite> class LibraryFixture : public FileDatabaseFixture {
protected:
  // Makes the suite's tree (a temporary folder named \p treeName) and opens,
  // writable, a copy of the template at \p library below it for the suite
  // to fill and close. Where the suite scans the tree, \p library lies in a
  // folder of its own ("/db/files.db").
  static TRefPtr<TFileDatabase> PrepareLibrary(const char* treeName, const std::string& library) {
    FileDatabaseFixture::SetUpTestSuite();
    sTree = std::make_unique<NTestEnv::TTempFolder>(treeName);
    sLibrary = Root() + library;
    std::filesystem::create_directories(std::filesystem::path(sLibrary).parent_path());
    std::filesystem::copy_file(TemplateFile(), sLibrary);
    TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
    database->SetBusyTimeout(100);
    database->OpenAndFlag(quorvan::filesystem::path(sLibrary), TUpgradeCallback());
    return database;
  }
  static void TearDownTestSuite() {
    sTree.reset();
    FileDatabaseFixture::TearDownTestSuite();
  }

  void SetUp() override {
    FileDatabaseFixture::SetUp();
    RestoreLibrary();
  }
  // Opens a fresh copy of the suite's library.
  void RestoreLibrary() { OpenCopyOf(sLibrary); }

  static std::string Root() { return sTree->GetPath().string(); }
  // \p relative ("/lib/a.wav") below the suite's tree.
  static quorvan::filesystem::path Path(const std::string& relative) {
    return quorvan::filesystem::path(Root() + relative);
  }
  // Makes \p relative on disk below the suite's tree: a folder, or a small
  // file with its folders.
  static void MakeOnDisk(const std::string& relative, bool folder) {
    const std::filesystem::path path(Root() + relative);
    if (folder) {
      std::filesystem::create_directories(path);
      return;
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "data";
  }

  inline static std::unique_ptr<NTestEnv::TTempFolder> sTree;
  // The prepared library; never open it but through a copy.
  inline static std::string sLibrary;
};

} // namespace filedbtest
