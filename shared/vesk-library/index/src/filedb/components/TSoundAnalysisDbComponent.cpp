/*
 * Stores a file's feature values as a packed blob plus a hash, and keeps a has-features flag in
 * step with them. SetFeatureValues packs the values with SPackFeatureValues. If packing yields
 * nothing, only the version is written and the flag reset; otherwise the blob and the
 * SHashFeatureValues hash are stored and the flag set. Each call's changes run in one write
 * transaction, and each SetFeatureValues call bumps the owner's update counter.
 * RemoveAllFeatureValues and RemoveOutdatedFeatureValues delete values in bulk and then run
 * KUpdateHasFeaturesFlagStmt.
 */
#include "quorvan/vesk_library/components/TSoundAnalysisDbComponent.h"

#include "Kestos/errors/TException.h"
#include "Kestos/values/FloatUtilities.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include "filedb/RegisteredStatements.h"

#include <bit>
#include <limits>

using filedb::Registered;
using filedb::RunOnFile;
using filedb::TWriteTransaction;

namespace {

// Writes the lowest byte first; a value of 0x0102 with bytes 2 appends 0x02, then 0x01.
void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The 64-bit combining step, written out because Debian's Boost 1.74
// hash_combine mixes differently.
std::uint64_t Combine(std::uint64_t seed, std::uint64_t value) {
  // Adds value and seed, then applies xor-shift and multiply rounds; changing any step changes
  // every hash, so hashes already stored would stop matching.
  constexpr std::uint64_t kMultiplier = 0x0E9846AF9B1A615DULL;
  std::uint64_t t = value + 0x9E3779B9ULL + seed;
  t ^= t >> 32;
  t *= kMultiplier;
  t ^= t >> 32;
  t *= kMultiplier;
  t ^= t >> 28;
  return t;
}

} // namespace

TSoundAnalysisDbComponent::TSoundAnalysisDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

void TSoundAnalysisDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  registry.Register(
      TNamedStatement{"KRemoveFeatureValuesByVersionStmt", KRemoveFeatureValuesByVersionStmt});
  registry.Register(TNamedStatement{"KRemoveAllFeatureValuesStmt", KRemoveAllFeatureValuesStmt});
  registry.Register(TNamedStatement{"KRemoveFeatureValuesStmt", KRemoveFeatureValuesStmt});
  registry.Register(
      TNamedStatement{"KRemoveOrphanFeatureValuesStmt", KRemoveOrphanFeatureValuesStmt});
  registry.Register(TNamedStatement{"KResetAllFeVersionsStmt", KResetAllFeVersionsStmt});
  registry.Register(TNamedStatement{"KResetFeValuesUpdateCount", KResetFeValuesUpdateCount});
  registry.Register(TNamedStatement{"KResetHasFeaturesFlagStmt", KResetHasFeaturesFlagStmt});
  registry.Register(
      TNamedStatement{"KSetFeatureExtractionValuesStmt", KSetFeatureExtractionValuesStmt});
  registry.Register(
      TNamedStatement{"KSetFeatureExtractionVersionStmt", KSetFeatureExtractionVersionStmt});
  registry.Register(TNamedStatement{"KSetHasFeaturesFlagStmt", KSetHasFeaturesFlagStmt});
  registry.Register(TNamedStatement{"KUpdateHasFeaturesFlagStmt", KUpdateHasFeaturesFlagStmt});
}

// The size check runs before the transaction opens, so an oversized blob throws before anything is
// written; the limit matches the 32-bit size TDbBlob is given below.
void TSoundAnalysisDbComponent::SetFeatureValues(std::int32_t fileId,
                                                 const TFeatureValues& values) {
  const std::optional<std::vector<std::uint8_t>> blob = SPackFeatureValues(values);
  if (blob && blob->size() > std::numeric_limits<std::uint32_t>::max())
    mOwner->ThrowDatabaseError(TString("feature values too large"));

  TWriteTransaction transaction(*mOwner);
  // Old values are removed first; the version is then written whether or not a blob follows.
  RunOnFile(*mOwner, KRemoveFeatureValuesStmt, fileId);
  {
    TDbStatementGuard guard(Registered(*mOwner, KSetFeatureExtractionVersionStmt));
    guard->BindInt64(":version", values.mVersion).BindInt64(":fileid", fileId);
    guard->Exec();
  }
  if (blob) {
    TDbStatementGuard guard(Registered(*mOwner, KSetFeatureExtractionValuesStmt));
    guard->BindInt64(":fileid", fileId)
        .BindBlob(":values", TDbBlob{blob->data(), static_cast<std::uint32_t>(blob->size())})
        .BindInt64(":hash", static_cast<std::int64_t>(SHashFeatureValues(values)));
    guard->Exec();
    RunOnFile(*mOwner, KSetHasFeaturesFlagStmt, fileId);
  } else {
    RunOnFile(*mOwner, KResetHasFeaturesFlagStmt, fileId);
  }
  // Counted for both outcomes, whether a blob was stored or the flag was reset.
  mOwner->IncrementFeValuesUpdateCount();
  transaction.Commit();
}

void TSoundAnalysisDbComponent::RemoveAllFeatureValues() {
  // Deletes every stored value, resets every version, and then runs the flag update after both.
  TWriteTransaction transaction(*mOwner);
  for (const char* sql :
       {KRemoveAllFeatureValuesStmt, KResetAllFeVersionsStmt, KUpdateHasFeaturesFlagStmt}) {
    TDbStatementGuard guard(Registered(*mOwner, sql));
    guard->Exec();
  }
  transaction.Commit();
}

// Removes orphaned values and then values judged against kCurrentFeatureVersion. Only after both
// does it update the flags and reset the update count, so both of those steps see the pruned
// table.
void TSoundAnalysisDbComponent::RemoveOutdatedFeatureValues() {
  TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(Registered(*mOwner, KRemoveOrphanFeatureValuesStmt));
    guard->Exec();
  }
  {
    TDbStatementGuard guard(Registered(*mOwner, KRemoveFeatureValuesByVersionStmt));
    guard->BindInt64(":fe_version", kCurrentFeatureVersion);
    guard->Exec();
  }
  for (const char* sql : {KUpdateHasFeaturesFlagStmt, KResetFeValuesUpdateCount}) {
    TDbStatementGuard guard(Registered(*mOwner, sql));
    guard->Exec();
  }
  transaction.Commit();
}

// There is no blob for empty values or for any non-finite one. The layout, all little-endian, is a
// 4-byte version, an 8-byte count, then each float's bit pattern in 4 bytes. Two values give 12 +
// 8 = 20 bytes, which the reserve matches.
std::optional<std::vector<std::uint8_t>> SPackFeatureValues(const TFeatureValues& values) {
  if (!SNonEmptyAndAllFinite(values.mValues))
    return std::nullopt;
  std::vector<std::uint8_t> blob;
  blob.reserve(12 + 4 * values.mValues.size());
  AppendLittleEndian(blob, values.mVersion, 4);
  AppendLittleEndian(blob, values.mValues.size(), 8);
  for (float value : values.mValues)
    AppendLittleEndian(blob, std::bit_cast<std::uint32_t>(value), 4);
  return blob;
}

std::uint64_t SHashFeatureValues(const TFeatureValues& values) {
  // The version widened with its sign, as the stored hashes have it.
  auto hash = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(static_cast<std::int32_t>(values.mVersion)));
  // Each value is quantized before hashing, so values that quantize alike hash alike. A version
  // whose 32-bit pattern is 0xFFFFFFFF gives a seed with all 64 bits set.
  for (float value : values.mValues)
    hash = Combine(hash, std::bit_cast<std::uint32_t>(SQuantizeTo1024th(value)));
  return hash;
}
