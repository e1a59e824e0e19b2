// Sound-analysis feature values: packing and hashing, storing, replacing
// and purging them with the has-features bit and the update counter; the
// browser's two slots; the file update scope that makes rows follow moves,
// copies and removals on disk.

#include "FileDatabaseFixture.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "quorvan/vesk_library/FileUpdateScope.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TSoundAnalysisDbComponent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace fs = quorvan::filesystem;

namespace {

using filedbtest::FileDatabaseFixture;
using filedbtest::QueryRows;

// Non-finite values that make packing refuse a vector.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Two uppercase hex digits per byte; the three-char buffer leaves room for snprintf's terminator.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

std::string Id(std::int64_t id) {
  return std::to_string(id);
}

// The blob is the version as four little-endian bytes, the value count as four, four zero bytes,
// then each float's bits little-endian, giving 12 + 4n bytes. -0.0 keeps its sign bit (last byte
// 80) and the denormal 1e-40 is kept. Empty vectors and any NaN or infinity give no blob.
TEST(FeatureValuesTest, PackedBlobs) {
  const struct {
    TFeatureValues values;
    std::optional<std::string> blob;
  } cases[] = {
      {{15, {0.0f}}, "0F000000010000000000000000000000"},
      {{15, {-0.0f}}, "0F000000010000000000000000000080"},
      {{7, {1.0f, -2.0f}}, "0700000002000000000000000000803F000000C0"},
      {{15, {1e-40f}}, "0F0000000100000000000000C2160100"},
      {{15, {}}, std::nullopt},
      {{15, {1.0f, kNaN}}, std::nullopt},
      {{15, {kInfinity}}, std::nullopt},
      {{15, {-kInfinity, 2.0f}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<std::vector<std::uint8_t>> blob = SPackFeatureValues(c.values);
    // The size identifies the failing case, since the values themselves are not printable.
    ASSERT_EQ(blob.has_value(), c.blob.has_value()) << c.values.mValues.size();
    if (blob) {
      EXPECT_EQ(Hex(*blob), *c.blob);
      EXPECT_EQ(blob->size(), 12 + 4 * c.values.mValues.size());
    }
  }
}

// An empty vector hashes to its version sign-extended from 32 bits: 15 gives 15, 0x80000000 gives
// 0xFFFFFFFF80000000. 1.0 and 1.0004 differ by less than half of a 1/1024 step and hash alike.
TEST(FeatureValuesTest, HashesOfKnownVectors) {
  const struct {
    TFeatureValues values;
    std::uint64_t hash;
  } cases[] = {
      {{15, {0.0f}}, 0x4C28210BE743FCF0ULL},
      {{15, {-0.0f}}, 0xEEAAC389FC9263E5ULL},
      {{15, {1.0f}}, 0x3FB51FD396E8641BULL},
      {{15, {1.0004f}}, 0x3FB51FD396E8641BULL},
      {{15, {}}, 15},
      {{0xFFFFFFFF, {}}, 0xFFFFFFFFFFFFFFFFULL},
      {{0x80000000, {}}, 0xFFFFFFFF80000000ULL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SHashFeatureValues(c.values), c.hash)
        << c.values.mVersion << " " << c.values.mValues.size();
}

// Values are rounded to multiples of 1/1024 before hashing, halves away from zero. So 2.5 steps
// hashes as 3, and -0.4 steps as -0, which hashes apart from +0.
TEST(FeatureValuesTest, QuantisationDecidesWhichVectorsHashAlike) {
  const float step = 1.0f / 1024;
  const struct {
    float a, b;
    bool alike;
  } cases[] = {
      {2.5f * step, 3.0f * step, true}, // a half goes away from zero
      {2.5f * step, 2.0f * step, false}, {-2.5f * step, -3.0f * step, true}, // on both sides
      {0.4f * step, 0.0f, true},         {-0.4f * step, -0.0f, true}, // the sign of zero is kept
      {-0.4f * step, 0.0f, false},       {1.0f, 1.0f + step, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SHashFeatureValues({15, {c.a, 0.25f}}) == SHashFeatureValues({15, {c.b, 0.25f}}),
              c.alike)
        << c.a << " " << c.b;
  // The version and the order of values both enter the hash.
  EXPECT_NE(SHashFeatureValues({15, {0.0f}}), SHashFeatureValues({14, {0.0f}}));
  EXPECT_NE(SHashFeatureValues({15, {1.0f, 2.0f}}), SHashFeatureValues({15, {2.0f, 1.0f}}));
}

// A library database on a real temporary tree, opened through the browser
// so that scopes and slots can tell its observers.
class SoundAnalysisTest : public FileDatabaseFixture {
protected:
  // Records observer calls as text so tests can compare the whole sequence.
  class TLoggingObserver : public TFileSystemObserver {
  public:
    explicit TLoggingObserver(std::vector<std::string>& log) : mLog(&log) {}
    void FileRemoved(const std::uint32_t& fileId, const TString& path, bool isFolder) override {
      mLog->push_back("Removed " + Id(fileId) + " '" + path.ToUtf8String() + "'" +
                      (isFolder ? " folder" : ""));
    }
    void FileAdded(const std::uint32_t& fileId, bool) override {
      mLog->push_back("Added " + Id(fileId));
    }

  private:
    std::vector<std::string>* mLog;
  };

  // Opens the fixture's database file through the browser's file system, writable, and registers
  // the logging observer for the scopes to tell.
  void SetUp() override {
    FileDatabaseFixture::SetUp();
    mFileSystem = new LFileSystem();
    mFileSystem->OpenDatabase(fs::path(File()), TFileDatabase::kOptionWritable, 0, 0);
    ASSERT_NE(mFileSystem->GetDatabase(), nullptr);
    mFileSystem->GetDatabase()->SetBusyTimeout(100);
    mFileSystem->AddObserver(mObserver.Get());
  }
  void TearDown() override {
    // The observer is removed before the file system is released, then the fixture tears down.
    mFileSystem->RemoveObserver(mObserver.Get());
    mFileSystem = TRefPtr<LFileSystem>();
    FileDatabaseFixture::TearDown();
  }

  TFileDatabase& Database() { return *mFileSystem->GetDatabase(); }
  TSoundAnalysisDbComponent& Analysis() { return Database().GetSoundAnalysis(); }
  std::vector<std::string> Sql(const std::string& sql) {
    // Runs on the database's own connection, so the TEMP trigger created in one test affects the
    // component's writes.
    return QueryRows(Database().GetConnection()->GetConnection(), sql);
  }
  std::string One(const std::string& sql) {
    const std::vector<std::string> rows = Sql(sql);
    // Reports the row count instead of a value when the query gives anything but one row.
    return rows.size() == 1 ? rows.front() : "rows: " + Id(static_cast<std::int64_t>(rows.size()));
  }
  // fe_version, bit 1024 and the fe_values rows (hex data|hash) of a file.
  std::string FeatureState(std::int64_t fileId) {
    // Gives version|bit, then " hex|hash" for each fe_values row, so a missing row shows as just
    // "15|0".
    std::string state =
        One("SELECT fe_version || '|' || (flags & 1024) FROM files WHERE file_id = " + Id(fileId));
    for (const std::string& row :
         Sql("SELECT hex(data) || '|' || hash FROM fe_values WHERE file_id = " + Id(fileId)))
      state += " " + row;
    return state;
  }
  std::string UpdateCount() {
    // 'none' when the counter row does not exist yet.
    return One("SELECT COALESCE((SELECT value FROM fe_values_record WHERE key = 'update_count'),"
               " 'none')");
  }

  // A file (or folder) on disk below this test's folder.
  fs::path Make(const std::string& relative, bool folder = false) {
    // Creates parent folders first; files get the content "data".
    const std::filesystem::path path = std::filesystem::path(PathOf(relative).string());
    std::filesystem::create_directories(folder ? path : path.parent_path());
    if (!folder)
      std::ofstream(path) << "data";
    return fs::path(path.string());
  }
  fs::path PathOf(const std::string& relative) {
    return fs::path(mFolder.GetPath().string() + "/tree/" + relative);
  }
  std::uint32_t AddRow(const fs::path& path) {
    // The record and file type come from the real file on disk.
    return Database().AddOrUpdateFileByName(
        SFileRecordFromDisk(path, AFileTypes::FileTypeOfPath(path)), std::nullopt);
  }

  std::vector<std::string> mLog;
  // mLog is declared first, so it is built before the observer that keeps its address.
  TRefPtr<TLoggingObserver> mObserver{new TLoggingObserver(mLog)};
  TRefPtr<LFileSystem> mFileSystem;
};

TEST_F(SoundAnalysisTest, StoringReplacesTheRowAndKeepsVersionFlagAndCounterInStep) {
  const std::uint32_t file = AddRow(Make("a.wav"));
  const std::uint32_t other = AddRow(Make("b.wav"));
  Analysis().SetFeatureValues(static_cast<std::int32_t>(other), {15, {3.0f}});
  const std::string otherState = FeatureState(other);
  // Expected state for stored values: version 15, bit set, blob and hash. The hash is cast to
  // int64 because SQLite returns integers signed.
  const auto stored = [](const TFeatureValues& values) {
    return "15|1024 " + Hex(*SPackFeatureValues(values)) + "|" +
           Id(static_cast<std::int64_t>(SHashFeatureValues(values)));
  };

  const struct {
    const char* what;
    TFeatureValues values;
    std::string state;
    std::string count;
  } steps[] = {
      {"first values", {15, {0.0f}}, stored({15, {0.0f}}), "1"},
      {"new values replace the row", {15, {1.0f, 2.0f}}, stored({15, {1.0f, 2.0f}}), "2"},
      {"no values: version kept, no row", {16, {}}, "16|0", "3"},
      {"values again", {15, {-0.0f}}, stored({15, {-0.0f}}), "4"},
      {"a NaN behaves as no values", {14, {1.0f, kNaN}}, "14|0", "5"},
  };
  // The store on the other file set the counter to 0, so each step here raises it by one, from 1
  // to 5. The other file's state must never change.
  for (const auto& step : steps) {
    Analysis().SetFeatureValues(static_cast<std::int32_t>(file), step.values);
    EXPECT_EQ(FeatureState(file), step.state) << step.what;
    EXPECT_EQ(UpdateCount(), step.count) << step.what;
    EXPECT_EQ(FeatureState(other), otherState) << step.what;
  }
}

TEST_F(SoundAnalysisTest, AFailedStoreLeavesThePreviousResult) {
  const std::uint32_t file = AddRow(Make("a.wav"));
  Analysis().SetFeatureValues(static_cast<std::int32_t>(file), {15, {0.5f}});
  const std::string before = FeatureState(file);
  // The trigger aborts every insert into fe_values on this connection.
  ASSERT_EQ(Sql("CREATE TEMP TRIGGER refuse AFTER INSERT ON fe_values"
                " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            std::vector<std::string>{});

  // The failed store throws and leaves the flag, version, row and counter as they were.
  EXPECT_THROW(Analysis().SetFeatureValues(static_cast<std::int32_t>(file), {16, {0.25f}}),
               TException);
  EXPECT_EQ(FeatureState(file), before);
  EXPECT_EQ(UpdateCount(), "0") << "the first store starts the counter at 0";
}

TEST_F(SoundAnalysisTest, PurgesAndTheBrowserSlots) {
  const std::uint32_t current = AddRow(Make("current.wav"));
  const std::uint32_t old = AddRow(Make("old.wav"));
  const std::uint32_t none = AddRow(Make("none.wav"));
  Analysis().SetFeatureValues(static_cast<std::int32_t>(current), {15, {1.0f}});
  Analysis().SetFeatureValues(static_cast<std::int32_t>(old), {14, {1.0f}});
  Analysis().SetFeatureValues(static_cast<std::int32_t>(none), {15, {}});
  // A row left by a deleted file, and a flag that no longer matches.
  Sql("INSERT INTO fe_values (file_id, data, hash) VALUES (99999, x'00', 1)");
  Sql("UPDATE files SET flags = flags | 1024 WHERE file_id = " + Id(none));

  // Only rows at the current version survive. The old file keeps fe_version 14 but loses the bit,
  // the forced bit is cleared, and the counter stays 0.
  mFileSystem->RemoveOutdatedFeatureValues();
  EXPECT_EQ(Sql("SELECT file_id FROM fe_values"), std::vector<std::string>{Id(current)});
  EXPECT_EQ(Sql("SELECT fe_version || '|' || (flags & 1024) FROM files WHERE file_id IN (" +
                Id(current) + ", " + Id(old) + ", " + Id(none) + ") ORDER BY file_id"),
            (std::vector<std::string>{"15|1024", "14|0", "15|0"}));
  EXPECT_EQ(UpdateCount(), "0");

  // Clears every row, version and bit, and raises the counter to 1.
  mFileSystem->RemoveAllFeatureValues();
  EXPECT_EQ(One("SELECT COUNT(*) FROM fe_values"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM files WHERE fe_version <> 0 OR flags & 1024"), "0");
  EXPECT_EQ(UpdateCount(), "1");

  // Without a usable database both slots do nothing.
  TRefPtr<LFileSystem> closed(new LFileSystem());
  EXPECT_NO_THROW(closed->RemoveOutdatedFeatureValues());
  EXPECT_NO_THROW(closed->RemoveAllFeatureValues());
}

TEST_F(SoundAnalysisTest, ScopesBringRowsInLineWithTheDisk) {
  enum class TOperation { Move, Copy };
  const struct {
    const char* what;
    TOperation operation;
    bool sourceRow;
    bool folder;
    bool contents;
    bool sameId;
    bool childFollows;
  } cases[] = {
      {"moved file keeps its row", TOperation::Move, true, false, false, true, false},
      {"moved file without row is added", TOperation::Move, false, false, false, false, false},
      {"moved folder takes its tree", TOperation::Move, true, true, false, true, true},
      {"moved folder without row is added", TOperation::Move, false, true, false, false, false},
      {"copied file gets a row of its own", TOperation::Copy, true, false, false, false, false},
      {"copied folder with contents", TOperation::Copy, true, true, true, false, true},
      {"copied folder without contents", TOperation::Copy, true, true, false, false, false},
      {"copied file without row is added", TOperation::Copy, false, false, false, false, false},
  };
  // Numbering gives each case fresh names, so rows from earlier cases cannot collide.
  int n = 0;
  for (const auto& c : cases) {
    const std::string source = "src" + Id(++n) + (c.folder ? "" : ".wav");
    const std::string destination = "dst" + Id(n) + (c.folder ? "" : ".wav");
    const fs::path sourcePath = Make(source, c.folder);
    std::uint32_t sourceId = 0;
    // A folder always gets a child on disk, but rows exist only when sourceRow is set.
    if (c.folder)
      Make(source + "/child.wav");
    if (c.sourceRow) {
      // Adding the child also gives the folder a row, whose id is then taken by path.
      sourceId = AddRow(c.folder ? Make(source + "/child.wav") : sourcePath);
      if (c.folder)
        sourceId = Database().FindFileIdForPath(sourcePath);
      Analysis().SetFeatureValues(static_cast<std::int32_t>(sourceId), {15, {1.0f}});
    }

    // The scope is made before the disk change, so it can take the source's id (0 when there is no
    // row).
    TFileUpdateScope scope(Database(), sourcePath);
    ASSERT_EQ(scope.GetSourceId(), static_cast<std::int32_t>(sourceId)) << c.what;
    const std::filesystem::path from(sourcePath.string()), to(PathOf(destination).string());
    if (c.operation == TOperation::Move)
      std::filesystem::rename(from, to);
    else
      std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    // Finishing after the disk change updates the rows to match the destination.
    const std::int32_t id = c.operation == TOperation::Move
                                ? scope.FinishMove(PathOf(destination))
                                : scope.FinishCopy(PathOf(destination), c.contents);

    ASSERT_GE(id, 1) << c.what;
    EXPECT_EQ(Database().FindFileIdForPath(PathOf(destination)), static_cast<std::uint32_t>(id))
        << c.what;
    EXPECT_EQ(static_cast<std::uint32_t>(id) == sourceId, c.sameId) << c.what;
    // The source row remains only after copying a source that had a row.
    EXPECT_EQ(Database().FindFileIdForPath(sourcePath) != 0,
              c.sourceRow && c.operation == TOperation::Copy)
        << c.what;
    // Child rows appear at the destination only for a moved folder with a row, or a copy with
    // contents.
    EXPECT_EQ(Database().FindFileIdForPath(PathOf(destination + "/child.wav")) != 0, c.childFollows)
        << c.what;
    if (!c.sourceRow) {
      const fs::path added = PathOf(destination);
      // A newly added row gets its type from the disk: the folder type for folders, wav- for
      // files.
      const std::uint32_t expectedType =
          c.folder ? SFileRecordFromDisk(added, SFolderFileType(added)).mFileType
                   : SFourCharCode("wav-");
      EXPECT_EQ(Database().GetFileType(static_cast<std::uint32_t>(id)), expectedType) << c.what;
    }
    if (c.sameId) {
      // A kept id keeps its feature values.
      EXPECT_EQ(FeatureState(id).substr(0, 7), "15|1024") << c.what;
    }
  }
  // No scope here was given a file system, so no observer was told.
  EXPECT_TRUE(mLog.empty()) << "no file system attached, nobody told";
}

TEST_F(SoundAnalysisTest, AnAttachedFileSystemHearsOfTheRows) {
  const fs::path source = Make("a.wav");
  const std::uint32_t sourceId = AddRow(source);
  {
    TFileUpdateScope scope(Database(), source);
    // With a file system set, the scope reports to its observers.
    scope.SetFileSystem(mFileSystem.Get());
    std::filesystem::rename(source.string(), PathOf("b.wav").string());
    EXPECT_EQ(scope.FinishMove(PathOf("b.wav")), static_cast<std::int32_t>(sourceId));
  }
  {
    TFileUpdateScope scope(Database(), PathOf("b.wav"));
    scope.SetFileSystem(mFileSystem.Get());
    std::filesystem::remove(PathOf("b.wav").string());
    // The removal is reported with the row's id and an empty path.
    scope.FinishRemove();
  }
  EXPECT_EQ(Database().FindFileIdForPath(PathOf("b.wav")), 0u);
  {
    // A source without row and a removal: the observers hear of id 0.
    TFileUpdateScope scope(Database(), fs::path());
    scope.SetFileSystem(mFileSystem.Get());
    scope.FinishRemove();
  }
  EXPECT_EQ(mLog, (std::vector<std::string>{"Added " + Id(sourceId),
                                            "Removed " + Id(sourceId) + " ''", "Removed 0 ''"}));
}

} // namespace
