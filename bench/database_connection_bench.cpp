// The connection layer beside raw SQLite:
// - 100,000 rows of five columns inserted in one transaction through a
//   registered statement (five binds by name, Exec), against prepare once,
//   bind by index, step, reset on the same kind of file;
// - an in-memory open that registers 300 short named statements (about as
//   many as the library database prepares), per open.

#include "quorvan/database/Database.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/database/TDatabaseControl.h"

#include "SqliteBenchSupport.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sqlitebench;

constexpr int kNamedStatements = 300;

// An owner whose schema is the table t, with the insert registered and
// optionally many short statements more.
class TBenchOwner : public TDatabaseControl {
public:
  explicit TBenchOwner(int extraStatements) : TDatabaseControl(true) {
    for (int i = 0; i < extraStatements; ++i) {
      mTexts.push_back("SELECT a, b FROM t WHERE a = :a AND b > " + std::to_string(i));
      mNames.push_back("KStatement" + std::to_string(i));
    }
  }
  std::uint32_t SchemaVersion() const override { return 1; }
  void CreateSchema() override { GetDatabase()->Exec(kCreate); }
  void RegisterStatements() override {
    GetStatementRegistry().Register({"KInsert", kInsert});
    for (std::size_t i = 0; i < mTexts.size(); ++i)
      GetStatementRegistry().Register({mNames[i].c_str(), mTexts[i].c_str()});
  }
  void AttachConnection() override {
    std::error_code error;
    mHandle = std::make_shared<quorvan::database::Database>(GetDatabase()->GetConnection(), error,
                                                            0, nullptr, "");
    check(!error);
  }
  void DetachConnection() override { mHandle.reset(); }
  void BeginTransaction(quorvan::database::Transaction& transaction, bool exclusive) override {
    std::error_code error;
    transaction = mHandle->beginTransaction(exclusive, error);
    check(!error);
  }

private:
  std::vector<std::string> mTexts;
  std::vector<std::string> mNames;
  std::shared_ptr<quorvan::database::Database> mHandle;
};

void BM_RegisteredStatementBulkInsert(benchmark::State& state) {
  const std::string file = Folder() + "/layer.db";
  TBenchOwner owner(0);
  owner.OpenAndFlag(file, TUpgradeCallback());
  TDbStatement* insert = owner.FindStatement(kInsert);
  check(insert != nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    owner.GetDatabase()->Exec("DELETE FROM t");
    state.ResumeTiming();
    ADatabaseTransaction transaction(owner);
    for (int row = 0; row < kRows; ++row) {
      const std::string text = RowText(row);
      insert->BindInt64(":a", row)
          .BindInt(":b", row * 7)
          .BindUtf8(":c", text)
          .BindDouble(":d", row * 0.5)
          .BindBlob(":e", {kBlob, sizeof kBlob});
      insert->Exec();
    }
    transaction.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawBulkInsert(benchmark::State& state) {
  RawBulkInsert(state);
}

void BM_OpenRegistering300Statements(benchmark::State& state) {
  for (auto _ : state) {
    TBenchOwner owner(kNamedStatements - 1);
    owner.OpenInMemory();
    benchmark::DoNotOptimize(owner.GetStatementRegistry().GetCount());
    owner.Close();
  }
}

} // namespace

BENCHMARK(BM_RegisteredStatementBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenRegistering300Statements)->Unit(benchmark::kMillisecond)->UseRealTime();
