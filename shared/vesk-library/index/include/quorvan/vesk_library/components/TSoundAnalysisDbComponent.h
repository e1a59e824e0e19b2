//===- quorvan/vesk_library/components/TSoundAnalysisDbComponent.h -*- C++ -*-===//
//
// TSoundAnalysisDbComponent: the sound-analysis feature values of files: one
// fe_values row per file (packed values and their hash), files.fe_version
// and the has-features bit 1024. A member of its file database, called in
// the database's component order; it registers its statements.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDANALYSISDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDANALYSISDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <optional>
#include <vector>

class TFileDatabase;

// One file's analysis result and the analysis version that made it.
struct TFeatureValues {
  std::uint32_t mVersion = 0;
  std::vector<float> mValues;
};

inline constexpr char KRemoveFeatureValuesByVersionStmt[] =
    "DELETE FROM fe_values  WHERE file_id IN (SELECT file_id FROM files"
    " WHERE fe_version <> :fe_version)";
inline constexpr char KRemoveAllFeatureValuesStmt[] = "DELETE FROM fe_values ";
inline constexpr char KRemoveFeatureValuesStmt[] = "DELETE FROM fe_values  WHERE file_id = :fileid";
inline constexpr char KRemoveOrphanFeatureValuesStmt[] =
    "DELETE FROM fe_values  WHERE file_id NOT IN (SELECT file_id FROM files)";
inline constexpr char KResetAllFeVersionsStmt[] = "UPDATE files    SET fe_version = 0 ";
inline constexpr char KResetFeValuesUpdateCount[] =
    "INSERT OR REPLACE INTO fe_values_record (key, value)   VALUES ('update_count', 0)";
inline constexpr char KResetHasFeaturesFlagStmt[] =
    "UPDATE files    SET flags = flags & ~1024  WHERE file_id = :fileid";
inline constexpr char KSetFeatureExtractionValuesStmt[] =
    "INSERT INTO fe_values (file_id, data, hash)   VALUES (:fileid, :values, :hash)";
inline constexpr char KSetFeatureExtractionVersionStmt[] =
    "UPDATE files    SET fe_version = :version  WHERE file_id = :fileid";
inline constexpr char KSetHasFeaturesFlagStmt[] =
    "UPDATE files    SET flags = flags | 1024  WHERE file_id = :fileid";
inline constexpr char KUpdateHasFeaturesFlagStmt[] =
    "UPDATE files    SET flags = (CASE WHEN EXISTS (SELECT 1 FROM fe_values"
    " WHERE fe_values.file_id = files.file_id) THEN flags | 1024 ELSE flags & ~1024 END)";

class TSoundAnalysisDbComponent : public TNoopDatabaseComponent {
public:
  // Values of other versions are outdated.
  static constexpr std::uint32_t kCurrentFeatureVersion = 15;

  explicit TSoundAnalysisDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  // Each runs in one exclusive transaction (joining the caller's); a failed
  // statement throws and rolls back the whole.
  // Replaces the file's values; unpackable values store none but still set
  // its version and raise the update counter.
  void SetFeatureValues(std::int32_t fileId, const TFeatureValues& values);
  void RemoveAllFeatureValues();
  // Drops orphaned values and those of other versions; resets the counter.
  void RemoveOutdatedFeatureValues();

private:
  TFileDatabase* mOwner;
};

// Little-endian u32 version, u64 count, then the floats; none for no values
// or for any NaN or infinity.
std::optional<std::vector<std::uint8_t>> SPackFeatureValues(const TFeatureValues& values);
// Hashes the values quantised to 1/1024, so rounding noise hashes alike.
std::uint64_t SHashFeatureValues(const TFeatureValues& values);

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDANALYSISDBCOMPONENT_H
