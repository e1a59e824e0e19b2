/*
 * Compares files byte by byte and keeps a registry of comparators keyed by type id.
 * TGenericFileComparator opens both paths through SCreateFileDevice and compares their sizes, then
 * 512-byte blocks read through AStreamDevice::Read. Any scramble key on a device is therefore
 * applied before bytes are compared.
 */
#include "Kestos/files/FileComparator.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFile.h"

#include <cstring>
#include <map>

namespace {

using TComparatorMap = std::map<std::int32_t, TRefPtr<TFileComparator>>;

TComparatorMap& Comparators() {
  static TComparatorMap comparators;
  return comparators;
}

// A failure to open becomes a null pointer, which Compare reads as unequal.
TRefPtr<AFile> OpenForReading(const quorvan::filesystem::path& path) {
  TRefPtr<AFile> device = SCreateFileDevice();
  try {
    device->SetPath(path);
    device->Open(AStreamDevice::kModeRead);
  } catch (const TException&) {
    return {};
  }
  return device;
}

bool SameContents(AFile& a, AFile& b) {
  if (a.GetSize() != b.GetSize())
    return false;
  constexpr std::uint32_t kBlockSize = 512;
  std::uint8_t blockA[kBlockSize];
  std::uint8_t blockB[kBlockSize];
  for (;;) {
    std::uint32_t countA = 0;
    std::uint32_t countB = 0;
    if (!AStreamDevice::Read(a, blockA, kBlockSize, &countA) ||
        !AStreamDevice::Read(b, blockB, kBlockSize, &countB))
      return false;
    if (countA != countB)
      return false;
    // Both reads coming back empty means every earlier block matched.
    if (countA == 0)
      return true;
    if (std::memcmp(blockA, blockB, countA) != 0)
      return false;
  }
}

} // namespace

bool TGenericFileComparator::Compare(const quorvan::filesystem::path& a,
                                     const quorvan::filesystem::path& b) {
  const TRefPtr<AFile> deviceA = OpenForReading(a);
  if (!deviceA)
    return false;
  const TRefPtr<AFile> deviceB = OpenForReading(b);
  if (!deviceB)
    return false;
  const bool same = SameContents(*deviceA, *deviceB);
  deviceA->Close();
  deviceB->Close();
  return same;
}

void TFileComparatorRegistry::Register(const TRefPtr<TFileComparator>& comparator) {
  // A second comparator for the same type id replaces the first.
  Comparators()[comparator->TypeId()] = comparator;
}

TRefPtr<TFileComparator> TFileComparatorRegistry::Find(std::int32_t typeId) {
  const TComparatorMap& comparators = Comparators();
  const auto found = comparators.find(typeId);
  // Returns null when no comparator is registered for the id.
  return found == comparators.end() ? TRefPtr<TFileComparator>() : found->second;
}
