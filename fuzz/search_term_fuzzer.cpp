// Search terms through the pack label: any input text, split at a zero byte
// into a term and a filter choice, goes through the search-term expression
// into real pack search statements on an in-memory library. Every call
// answers a list (possibly empty) and never fails in SQL; a term made of a
// pack's name finds that pack.

#include "FuzzSupport.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

using fuzz::check;
using quorvan::vesk_library::Metadata;

TFileDatabase* gDatabase = nullptr;

const THotSwapFilter kFilters[] = {
    {}, {0, 1, 0}, {0, 2, 0}, {1, 1, kAllFileKinds}, {2, 0, kAllFileKinds}, {3, 0, 0x4}};

std::vector<TPackData> loadPacks(const std::string& term, const THotSwapFilter& filter) {
  try {
    return TPackLabelDbComponent::LoadPacks(*gDatabase, term, filter);
  } catch (const std::exception&) {
    check(false);
  }
  return {};
}

// A pack folder as the scanner writes it: typed by its folder reader's
// metadata.
std::uint32_t addPackFolder(const char* folder) {
  TFileRecord record;
  record.mRootName = TString("/");
  record.mFolders = {TString("lib"), TString(folder)};
  record.mFileType = SFourCharCode("lfld");
  record.mIsFolder = true;
  Metadata metadata;
  metadata.mVersion = 8;
  metadata.mFileType = SFourCharCode("lfld");
  metadata.setValue<std::string>(SFourCharCode("PaId"), std::string("pack.") + folder);
  const std::uint32_t id = gDatabase->AddOrUpdateFileByName(record, metadata);
  check(id >= 1);
  return id;
}

void addFile(const char* folder, const char* fileName, const char* deviceType) {
  TFileRecord record;
  record.mRootName = TString("/");
  record.mFolders = {TString("lib"), TString(folder)};
  record.mFileName = TString(fileName);
  record.mFileType = SFourCharCode("wav-");
  Metadata metadata;
  metadata.mVersion = 1;
  metadata.setValue<std::string>(SFourCharCode("DvTy"), deviceType);
  check(gDatabase->AddOrUpdateFileByName(record, metadata) >= 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gDatabase = new TFileDatabase(TFileDatabase::kOptionWritable);
  gDatabase->OpenInMemory();
  const std::uint32_t alpha = addPackFolder("Alpha");
  const std::uint32_t beta = addPackFolder("Beta");
  addFile("Alpha", "grand piano.wav", "Instrument");
  addFile("Beta", "kick (near) OR snare.wav", "Audio Effect");
  gDatabase->SetLibraryFolders({{alpha, 0, TString("Alpha")}, {beta, 6, TString("Beta")}});
  for (const auto& [name, type] : {std::pair{"Bright \"Strings\"", SFourCharCode("apck")},
                                   std::pair{"Dusty* Tapes", SFourCharCode("upck")}}) {
    TPackData pack;
    pack.mName = TString(name);
    pack.mPackId = TString("pack");
    pack.mFileType = type;
    check(gDatabase->AddOrUpdatePack(pack) >= 1);
  }
  // The library answers: directly, through content, under a filter.
  check(loadPacks("bright strings", {}).size() == 1);
  check(loadPacks("", {}).size() == 4);
  check(loadPacks("piano", {}).size() == 1);
  check(loadPacks("snare", {0, 2, 0}).size() == 1);
  check(loadPacks("snare", {0, 1, 0}).empty());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string term = input.substr(0, zero);
  const std::uint8_t choice =
      zero == std::string::npos || zero + 1 >= input.size() ? 0 : input[zero + 1];
  const std::vector<TPackData> packs = loadPacks(term, kFilters[choice % std::size(kFilters)]);
  check(packs.size() <= 4);
  loadPacks(term, {});
  return 0;
}
