// Helpers of the connection-layer tests: a database owner that records the
// hooks the control object calls and runs its transactions on a handle of
// the newer layer, raw SQLite access to check files behind the layer, and a
// temporary folder per test.
#pragma once

#include "Kestos/environment/TestEnv.h"
#include "Kestos/errors/TException.h"
#include "quorvan/database/Database.h"
#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TDatabaseControl.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace conntest {

// The two statements TTestOwner registers; both depend on the items table that CreateSchema makes.
inline constexpr char kSelectItems[] = "SELECT id, name FROM items WHERE id = :id";
inline constexpr char kInsertItem[] = "INSERT INTO items (name) VALUES (:name)";

// A component that writes the calls it gets into the owner's call list.
class TRecordingComponent : public IDatabaseComponent {
public:
  // Keeps a reference, so the vector must outlive the component; in TTestOwner it is the owner's
  // mCalls, which makes the owner's and the component's hooks appear in a single list in the order
  // they ran.
  explicit TRecordingComponent(std::vector<std::string>& calls) : mCalls(calls) {}
  void DidOpenReadOnly() override { mCalls.push_back("component DidOpenReadOnly"); }
  void DidOpenWritable() override { mCalls.push_back("component DidOpenWritable"); }
  void RegisterStatements() override { mCalls.push_back("component RegisterStatements"); }
  void DidCreate() override { mCalls.push_back("component DidCreate"); }
  void WillClose() override { mCalls.push_back("component WillClose"); }

private:
  std::vector<std::string>& mCalls;
};

// An owner with one table "items" and two named statements.
class TTestOwner : public TDatabaseControl {
public:
  // Members are built in declaration order, so mCalls already exists when mComponent binds to it;
  // AddComponent makes the control object call the component's hooks.
  explicit TTestOwner(bool writable, std::uint32_t version = 7)
      : TDatabaseControl(writable), mVersion(version), mComponent(mCalls) {
    // Tests that meet a lock must not wait for long.
    SetBusyTimeout(100);
    AddComponent(&mComponent);
  }

  std::uint32_t SchemaVersion() const override { return mVersion; }
  void CreateSchema() override {
    mCalls.push_back("CreateSchema");
    GetDatabase()->Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)");
  }
  void CreateTemporaryObjects() override { mCalls.push_back("CreateTemporaryObjects"); }
  void RegisterFunctions() override { mCalls.push_back("RegisterFunctions"); }
  void RegisterStatements() override {
    // The call is recorded before the throw, so a test can see that registration was attempted;
    // when mFailRegistration is set, neither statement is registered.
    mCalls.push_back("RegisterStatements");
    if (mFailRegistration)
      throw TException(TLocalizedText("registration failed"));
    GetStatementRegistry().Register({"KSelectItems", kSelectItems});
    GetStatementRegistry().Register({"KInsertItem", kInsertItem});
  }
  void DidOpenReadOnly() override { mCalls.push_back("DidOpenReadOnly"); }
  void DidOpenWritable() override { mCalls.push_back("DidOpenWritable"); }
  void DidCreate() override { mCalls.push_back("DidCreate"); }
  void DidOpen() override { mCalls.push_back("DidOpen"); }
  void AttachConnection() override {
    std::error_code error;
    // Wraps the control object's connection in a handle that writes the corruption marker and
    // sends corruption to HandleCorruption. The empty name gives the handle's log lines no prefix,
    // and any construction error becomes a TException.
    mHandle = std::make_shared<quorvan::database::Database>(
        GetDatabase()->GetConnection(), error, quorvan::database::kWriteCorruptionMarker,
        [this](std::error_code code) { HandleCorruption(code); }, "");
    if (error)
      throw TException(NDatabaseTexts::sErrorDatabaseError, TString::FromUtf8(error.message()));
  }
  void DetachConnection() override { mHandle.reset(); }
  void BeginTransaction(quorvan::database::Transaction& transaction, bool exclusive) override {
    std::error_code error;
    // Without an attached handle no SQL runs and the caller gets kDatabaseNotOpen as a TException,
    // the same way a failed begin is reported.
    if (mHandle)
      transaction = mHandle->beginTransaction(exclusive, error);
    else
      error = quorvan::database::makeErrorCode(quorvan::database::kDatabaseNotOpen);
    if (error)
      throw TException(NDatabaseTexts::sErrorDatabaseError, TString::FromUtf8(error.message()));
  }

  // The control object is marked first, so the mark stands even though the exception thrown next
  // unwinds out of the database call that met the corruption.
  void HandleCorruption(std::error_code code) {
    MarkDatabaseCorrupted();
    throw IDatabase::TDatabaseException(code.value() == 26 ? 23 : 11,
                                        NDatabaseTexts::sErrorDatabaseCorrupt.GetText());
  }

  // The upgrade callback calls this object's mUpgrade.
  TUpgradeCallback Callback() {
    // The lambda captures nothing, so the owner comes back through the context pointer. Each call
    // is recorded before mUpgrade runs, and an unset mUpgrade answers false.
    return {[](void* context, std::uint32_t stored, std::uint32_t schema) {
              auto* owner = static_cast<TTestOwner*>(context);
              owner->mUpgradeCalls.emplace_back(stored, schema);
              return owner->mUpgrade ? owner->mUpgrade(stored, schema) : false;
            },
            this};
  }

  std::uint32_t mVersion;
  bool mFailRegistration = false;
  std::vector<std::string> mCalls;
  std::function<bool(std::uint32_t, std::uint32_t)> mUpgrade;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> mUpgradeCalls;
  std::shared_ptr<quorvan::database::Database> mHandle;

private:
  TRecordingComponent mComponent;
};

// A plain SQLite connection beside the layer, with a short busy time-out.
class TRawConnection {
public:
  // EXPECT is used instead of ASSERT, so a failed open only records a test failure. SQLite may
  // still hand back a connection object in that case, and the destructor's sqlite3_close_v2
  // releases it. Waits for a lock last at most 50 ms.
  explicit TRawConnection(const std::string& file, int flags = SQLITE_OPEN_READWRITE) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &mDb, flags, nullptr), SQLITE_OK) << file;
    sqlite3_busy_timeout(mDb, 50);
  }
  ~TRawConnection() { sqlite3_close_v2(mDb); }
  TRawConnection(const TRawConnection&) = delete;
  TRawConnection& operator=(const TRawConnection&) = delete;

  // Returns SQLite's result code and drops the error text; use Column or sqlite3_errmsg on Get()
  // when the reason matters.
  int Exec(const std::string& sql) {
    return sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // The first column of every row as text ("NULL" for NULL); "error: ..."
  // when the query fails.
  std::vector<std::string> Column(const std::string& sql) {
    // Each row joins all of its columns with "|", so the row (1, NULL) becomes "1|NULL". A prepare
    // failure yields that single error entry; a step failure is appended after the rows already
    // read.
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      return {std::string("error: ") + sqlite3_errmsg(mDb)};
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      std::string row = text ? reinterpret_cast<const char*>(text) : "NULL";
      for (int c = 1; c < sqlite3_column_count(statement); ++c) {
        const unsigned char* more = sqlite3_column_text(statement, c);
        row += "|";
        row += more ? reinterpret_cast<const char*>(more) : "NULL";
      }
      values.push_back(row);
    }
    if (result != SQLITE_DONE)
      values.push_back(std::string("error: ") + sqlite3_errmsg(mDb));
    sqlite3_finalize(statement);
    return values;
  }
  sqlite3* Get() const { return mDb; }

private:
  sqlite3* mDb = nullptr;
};

inline std::string ReadBytes(const std::string& file) {
  return logtest::readFile(file);
}

inline void WriteBytes(const std::string& file, const std::string& bytes) {
  // Truncates, so any earlier content is lost even when bytes is shorter.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline bool Exists(const std::string& file) {
  // True only when the file can be opened for reading, so a file that exists but cannot be read
  // counts as absent.
  return std::ifstream(file).good();
}

// A test with a private temporary folder.
class TempFolderTest : public ::testing::Test {
protected:
  // Places the name inside this test's own folder; mFolder is created per test object, so tests
  // never see each other's files.
  std::string File(const std::string& name) const {
    return (mFolder.GetPath() / quorvan::filesystem::path(name)).string();
  }
  NTestEnv::TTempFolder mFolder{"conntest"};
};

} // namespace conntest
