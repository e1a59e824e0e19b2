// The connection layer on damaged database files: each input edits a copy of
// a small valid database (tables and indexes whose names hold blanks, quotes
// and ")") byte by byte; the copy is opened read-only through a database
// owner and its schema read. Every outcome is a description or an
// exception, never a sanitizer report.

#include "Kestos/errors/TException.h"
#include "quorvan/database/Database.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TDatabaseControl.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

std::string gImage;
std::string gFile;

// Reads the file; transactions run on a handle of the newer layer.
class TFuzzOwner : public TDatabaseControl {
public:
  TFuzzOwner() : TDatabaseControl(false) { SetBusyTimeout(10); }
  std::uint32_t SchemaVersion() const override { return 3; }
  void AttachConnection() override {
    std::error_code error;
    mHandle = std::make_shared<quorvan::database::Database>(
        GetDatabase()->GetConnection(), error, 0,
        [this](std::error_code) {
          MarkDatabaseCorrupted();
          throw IDatabase::TDatabaseException(11, TString());
        },
        "");
    if (error)
      throw TException(NDatabaseTexts::sErrorDatabaseError);
  }
  void DetachConnection() override { mHandle.reset(); }
  void BeginTransaction(quorvan::database::Transaction& transaction, bool exclusive) override {
    std::error_code error;
    if (mHandle)
      transaction = mHandle->beginTransaction(exclusive, error);
    if (!mHandle || error)
      throw TException(NDatabaseTexts::sErrorDatabaseError);
  }

private:
  std::shared_ptr<quorvan::database::Database> mHandle;
};

std::string ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BuildImage() {
  const std::string source = gFile + ".source";
  std::remove(source.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(source.c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA page_size = 1024;"
               "CREATE TABLE version (  version  INT,         platform INT );"
               "INSERT INTO version VALUES (3, 1);"
               "CREATE TABLE \"odd \"\"name)\" (id INTEGER PRIMARY KEY AUTOINCREMENT,"
               " label VARCHAR(32) COLLATE NOCASE DEFAULT 'x', flag BOOLEAN NOT NULL);"
               "CREATE INDEX \"idx ) \"\"q\" ON \"odd \"\"name)\" (label, flag);"
               "CREATE TABLE plain (a TEXT, b REAL);"
               "CREATE INDEX \"plain idx\" ON plain (b);"
               "CREATE VIRTUAL TABLE docs USING fts4(body);"
               "INSERT INTO \"odd \"\"name)\" (label, flag) VALUES ('a', 1), ('b', 0);"
               "ANALYZE;",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  gImage = ReadFile(source);
  std::remove(source.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = "/tmp/database_connection_fuzzer-" + std::to_string(::getpid()) + ".db";
  BuildImage();
  std::atexit([] {
    quorvan::database::deleteDatabaseFiles(gFile);
    quorvan::database::removeCorruptedMarker(gFile);
  });
  return 0;
}

// The input is a list of edits: a 16-bit little-endian offset into the image
// and the byte to put there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TExceptionReportSuppressor quiet;
  std::string image = gImage;
  for (std::size_t i = 0; i + 3 <= size && !image.empty(); i += 3) {
    const std::size_t offset = (data[i] | (data[i + 1] << 8)) % image.size();
    image[offset] = static_cast<char>(data[i + 2]);
  }
  quorvan::database::deleteDatabaseFiles(gFile);
  quorvan::database::removeCorruptedMarker(gFile);
  std::ofstream(gFile, std::ios::binary | std::ios::trunc) << image;
  {
    TFuzzOwner owner;
    try {
      owner.Open(gFile, TUpgradeCallback());
      if (TRefPtr<NDbSchema::TSchema> schema = owner.GetDatabase()->ReadSchema())
        (void)schema->mTables.size();
    } catch (const TException&) {
    }
    owner.Close();
  }
  // The reader also meets files the version check turns away.
  TInterfaceRefPtr<IDatabase> connection = SCreateDatabase();
  connection->SetPath(gFile);
  connection->SetReadOnly(true);
  connection->SetBusyTimeout(10);
  try {
    connection->Open();
    (void)connection->ReadSchema();
  } catch (const TException&) {
  }
  return 0;
}
