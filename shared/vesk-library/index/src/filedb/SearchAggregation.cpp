//===- SearchAggregation.cpp - Search rows, device data, packs, plug-ins --===//
//
// What a written row derives from its metadata (device columns, subtype,
// hiding mask, full-text row, device references), and the writers of pack
// and plug-in rows.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/SearchAggregation.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"

#include "filedb/RegisteredStatements.h"
#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/DeviceId.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/KeywordPaths.h"
#include "quorvan/vesk_library/LibraryFileNames.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <utility>

using quorvan::database::Transaction;
using quorvan::vesk_library::Metadata;
using quorvan::vesk_library::MetadataValues;

using filedb::Registered;
using filedb::RunOnFile;
using filedb::TWriteTransaction;

namespace {

// The search-row layout that the rescan queries compare against.
constexpr std::int64_t kSearchRowVersion = 11;
// Stored as mVersion in the metadata that AddOrUpdatePlugin writes for each plug-in row.
constexpr std::uint32_t kPluginScannerVersion = 8;
// A flag bit; SFileRowDeviceData sets a mask of every bit but this one for a hidden folder.
constexpr std::uint32_t kVisibleWhenBrowsing = 1;

// Metadata keys, built from four-character codes at compile time, that the functions below read
// and AddOrUpdatePlugin writes.
constexpr std::uint32_t kDeviceTypeKey = SFourCharCode("DvTy");
constexpr std::uint32_t kDeviceIdKey = SFourCharCode("DvId");
constexpr std::uint32_t kContainedDevicesKey = SFourCharCode("DvCI");
constexpr std::uint32_t kHiddenFolderKey = SFourCharCode("FoHC");
constexpr std::uint32_t kBackupKey = SFourCharCode("DoBc");
constexpr std::uint32_t kClipTypeKey = SFourCharCode("clty");
constexpr std::uint32_t kPatchTypeKey = SFourCharCode("ZlTy");
constexpr std::uint32_t kKeywordKey = SFourCharCode("Keyw");

// Compared exactly against a row's device id; an instrument container that holds the drum
// container gets its own subtype.
constexpr char kInstrumentContainerId[] = "device:quorvan:instr:InstrumentKivetDevice";
constexpr char kDrumContainerId[] = "device:quorvan:instr:RariRovezIzurid";

// The smallest integer of the key; none without values.
std::optional<std::int64_t> IntegerValue(const Metadata& metadata, std::uint32_t key) {
  // The values come back as an ordered std::set, so its first element is the smallest.
  const std::set<std::int64_t>& values = metadata.values<std::int64_t>(key);
  if (values.empty())
    return std::nullopt;
  return *values.begin();
}

// Any other label gives 0, including the empty string that stringValueOr returns when the key is
// missing. For example, "Audio Effect" gives 2.
std::uint32_t DeviceTypeOf(const std::string& label) {
  if (label == "Instrument")
    return 1;
  if (label == "Midi Effect")
    return 4;
  if (label == "Audio Effect")
    return 2;
  return 0;
}

// Only the instrument container is decided here: its subtype is set when its contained-devices
// values include the drum container id, and is 0 otherwise.
std::uint32_t SubtypeOfDevice(const Metadata& metadata, const std::string& deviceId) {
  if (deviceId == kInstrumentContainerId)
    return metadata.values<std::string>(kContainedDevicesKey).count(kDrumContainerId) != 0
               ? SFourCharCode("drdp")
               : 0;
  // The drum container and the patching product's devices.
  return quorvan::vesk_library::subtypeOfDeviceId(deviceId);
}

// The values of these keys join the system text after the name and short name. The set is a
// function-local static, built once on the first call.
const std::set<std::uint32_t>& SysTextKeys() {
  static const std::set<std::uint32_t> keys{kDeviceTypeKey, SFourCharCode("DvVP"),
                                            SFourCharCode("DvCN"), SFourCharCode("DvAN")};
  return keys;
}

// The values of these keys make up the tags text; the pack keys Anno, PaSr and PaVn are among
// them, so a pack's annotation, name and vendor become searchable.
const std::set<std::uint32_t>& TagsTextKeys() {
  static const std::set<std::uint32_t> keys{
      SFourCharCode("auth"), SFourCharCode("titl"), SFourCharCode("albm"), SFourCharCode("arts"),
      SFourCharCode("desc"), SFourCharCode("loct"), SFourCharCode("year"), SFourCharCode("vend"),
      SFourCharCode("genr"), SFourCharCode("Anno"), SFourCharCode("PaSr"), SFourCharCode("PaVn")};
  return keys;
}

// The text with its runs longer than kMaxSearchWordBytes cut, so that one odd
// metadata value cannot bloat the index. A text of no more UTF-16 units than
// a third of the bound (three bytes of UTF-8 at most each) has no such run
// and is not looked at.
TString BoundedSearchText(TString text) {
  if (static_cast<std::size_t>(text.GetLength()) * 3 <= kMaxSearchWordBytes)
    return text;
  std::string utf8 = text.ToUtf8String();
  // SCutLongSearchWords edits the UTF-8 copy in place and reports whether it changed anything;
  // only then is the text rebuilt, otherwise the original is returned.
  return SCutLongSearchWords(utf8) ? TString::FromUtf8(utf8) : text;
}

// The registry's short name of a type code; none for '----' and for a type
// without one.
const char* ShortNameOfTypeCode(std::uint32_t code) {
  if (code == kNoFileTypeCode)
    return nullptr;
  return AFileTypes::ShortNameForFileType(AFileTypes::FileTypeFromTypeId(code));
}

} // namespace

// Returns default data when there is no metadata. The checks run in order and each later match
// overwrites mSubtype: first the device's subtype, then backup, then clip type, then patch type.
// For example, a backup whose clip type is 2 ends with 'qvcA'.
TFileRowDeviceData SFileRowDeviceData(const std::optional<Metadata>& metadata) {
  TFileRowDeviceData data;
  if (!metadata)
    return data;
  data.mDeviceType = DeviceTypeOf(metadata->stringValueOr(kDeviceTypeKey, std::string()));
  const std::string deviceId = metadata->stringValueOr(kDeviceIdKey, std::string());
  if (!deviceId.empty()) {
    data.mDeviceId = TString::FromUtf8(deviceId);
    data.mDeviceArch = quorvan::vesk_library::deviceFormatOfDeviceId(deviceId);
    data.mSubtype = SubtypeOfDevice(*metadata, deviceId);
  }
  // A nonzero smallest value hides the row by masking out the visible-when-browsing bit.
  if (IntegerValue(*metadata, kHiddenFolderKey).value_or(0) != 0)
    data.mFlagsMask = ~kVisibleWhenBrowsing;
  if (IntegerValue(*metadata, kBackupKey).value_or(0) != 0)
    data.mSubtype = SFourCharCode("qvsB");
  const std::optional<std::int64_t> clipType = IntegerValue(*metadata, kClipTypeKey);
  // An empty optional compares unequal to both 2 and 4, so a missing clip type leaves the subtype
  // as it was.
  if (clipType == 2)
    data.mSubtype = SFourCharCode("qvcA");
  else if (clipType == 4)
    data.mSubtype = SFourCharCode("qvcM");
  const std::string patchType = metadata->stringValueOr(kPatchTypeKey, std::string());
  if (patchType == "Zol Note Transformation")
    data.mSubtype = SFourCharCode("zlMT");
  else if (patchType == "Zol Note Generator")
    data.mSubtype = SFourCharCode("zlMG");
  return data;
}

// Walks the metadata's own map and skips keys not in the set, so values are appended in map order,
// not set order. Each value is preceded by a space; for example, a titl value "Song" appends "
// Song".
void SAppendMetadataValuesForKeys(TString& text, const std::optional<Metadata>& metadata,
                                  const std::set<std::uint32_t>& keys) {
  if (!metadata)
    return;
  for (const auto& [key, values] : metadata->mValues) {
    if (keys.count(key) == 0)
      continue;
    // The visitor runs once for the value set's actual alternative. if constexpr picks, at compile
    // time, UTF-8 conversion for strings and fmt formatting for numbers.
    quorvan::estd::visit(
        [&text](const auto& set) {
          for (const auto& value : set) {
            text += " ";
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
              text += TString::FromUtf8(value);
            else
              text += fmt::format("{}", value).c_str();
          }
        },
        values);
  }
}

// The name comes first, then the short name when it is non-null and non-empty, then the system key
// values; the whole text then passes through the run bound.
TString SBuildSearchSysText(const TString& name, const char* shortName,
                            const std::optional<Metadata>& metadata) {
  TString text = name;
  if (shortName && *shortName) {
    text += " ";
    text += shortName;
  }
  SAppendMetadataValuesForKeys(text, metadata, SysTextKeys());
  return BoundedSearchText(std::move(text));
}

// Starts empty, so any non-empty result begins with a space.
TString SBuildSearchTagsText(const std::optional<Metadata>& metadata) {
  TString text;
  SAppendMetadataValuesForKeys(text, metadata, TagsTextKeys());
  return BoundedSearchText(std::move(text));
}

// The link reads LastInsertRowId, so it must run on the same connection right after the insert,
// with no other insert in between; the inner scope releases the insert statement first. Stamping
// kSearchRowVersion as mdversion lets the rescan queries pick out rows written with an older
// layout.
void TFileDatabase::InsertSearchAggregation(std::uint32_t fileId, const TString& name,
                                            const char* shortName,
                                            const std::optional<Metadata>& metadata) {
  TWriteTransaction transaction(*this);
  {
    TDbStatementGuard insert(Registered(*this, KSqlInsertSearchAggregationStmt));
    insert->BindText(":sys", SBuildSearchSysText(name, shortName, metadata))
        .BindText(":tags", SBuildSearchTagsText(metadata));
    insert->Exec();
  }
  TDbStatementGuard link(Registered(*this, KSqlSetAggrIdOnFileStmt));
  link->BindInt64(":aggrid", GetConnection()->LastInsertRowId())
      .BindInt64(":mdversion", kSearchRowVersion)
      .BindInt64(":fileid", fileId);
  link->Exec();
  transaction.Commit();
}

void TFileDatabase::RefreshSearchAggregation(std::uint32_t fileId, const TString& name,
                                             const char* shortName,
                                             const std::optional<Metadata>& metadata) {
  TWriteTransaction transaction(*this);
  InsertSearchAggregation(fileId, name, shortName, metadata);
  transaction.Commit();
}

// Reads metadata and type code from sourceId but writes both the search row and the subtype for
// targetId; RefreshIndexDataForFile passes the same id for both. The subtype comes from
// SFileRowDeviceData over the same metadata.
void TFileDatabase::RefreshSearchAggregationAndSubtype(std::uint32_t targetId,
                                                       std::uint32_t sourceId,
                                                       const TString& name) {
  // The search row and the subtype change together.
  TWriteTransaction transaction(*this);
  const std::optional<Metadata> metadata = GetMetadataValues(sourceId, false);
  const char* shortName = ShortNameOfTypeCode(GetFileType(sourceId));
  InsertSearchAggregation(targetId, name, shortName, metadata);
  TDbStatementGuard update(Registered(*this, KUpdateSubtypeStmt));
  update->BindInt64(":subtype", SFileRowDeviceData(metadata).mSubtype)
      .BindInt64(":fileid", targetId);
  update->Exec();
  transaction.Commit();
}

// An unknown id yields no name row, so nothing is refreshed, but the transaction still commits.
void TFileDatabase::RefreshIndexDataForFile(std::uint32_t fileId) {
  TWriteTransaction transaction(*this);
  std::optional<TString> name;
  {
    TDbStatementGuard query(Registered(*this, KSqlGetFileNameByIdQuery));
    query->BindInt64(":fileid", fileId);
    if (query->Step()) {
      // Checks that the query returned the single name column before reading it.
      query->CheckColumnCount(1);
      name.emplace();
      query->GetText(0, *name);
    }
  }
  if (name) {
    RefreshSearchAggregationAndSubtype(fileId, fileId, *name);
    RefreshDeviceReferences(fileId);
  }
  transaction.Commit();
}

void TFileDatabase::RefreshDeviceReferences(std::uint32_t fileId) {
  TWriteTransaction transaction(*this);
  // The delete runs first so the two copies start from no rows and a repeated refresh does not
  // duplicate references.
  RunOnFile(*this, KDeleteAllFileDevicesForFileStmt, fileId);
  RunOnFile(*this, KCopyDeviceIdsFromMetadataIntoDevicesForFileIdStmt, fileId);
  RunOnFile(*this, KCopyFileDeviceReferencesFromMetadataIntoFileDevicesForFileIdStmt, fileId);
  transaction.Commit();
}

// Sizes, name, id and version are always set, while URLs, annotation and vendor are set only when
// non-empty; the name goes under both PaSr and PaNm. An mVersion of uint32(-1) reads as -1 in
// SMetadataVersionOr, so readers fall back to their default version.
std::uint32_t TFileDatabase::AddOrUpdatePack(const TPackData& pack) {
  Metadata metadata;
  metadata.mVersion = static_cast<std::uint32_t>(-1);
  metadata.mFileType = kNoFileTypeCode;
  const auto setText = [&metadata](std::uint32_t key, const TString& text) {
    metadata.setValue<std::string>(key, text.ToUtf8String());
  };
  metadata.setValue<std::int64_t>(SFourCharCode("PaDS"), pack.mDownloadSize);
  metadata.setValue<std::int64_t>(SFourCharCode("PaIS"), pack.mInstallationSize);
  const TString downloadUri = pack.mDownloadUrl.ToString();
  if (downloadUri.GetLength() > 0)
    setText(SFourCharCode("PaDU"), downloadUri);
  const TString pageUri = pack.mPageUrl.ToString();
  if (pageUri.GetLength() > 0)
    setText(SFourCharCode("PaPU"), pageUri);
  if (pack.mAnnotation.GetLength() > 0)
    setText(SFourCharCode("Anno"), pack.mAnnotation);
  if (pack.mVendor.GetLength() > 0)
    setText(SFourCharCode("PaVn"), pack.mVendor);
  setText(SFourCharCode("PaSr"), pack.mName);
  setText(SFourCharCode("PaNm"), pack.mName);
  setText(SFourCharCode("PaId"), pack.mPackId);
  setText(SFourCharCode("PaVr"), pack.mVersion);
  TPackResourceIdentityStrategy strategy(*this, pack.mFileType);
  return AddOrUpdateFile(SFileRecordFromPack(pack), metadata, strategy);
}

// Records the device id, category name and device path under version kPluginScannerVersion, plus a
// creator keyword when one can be built.
std::uint32_t TFileDatabase::AddOrUpdatePlugin(const TPluginInfo& info) {
  Metadata metadata;
  metadata.mVersion = kPluginScannerVersion;
  metadata.mFileType = kNoFileTypeCode;
  metadata.setValue<std::string>(kDeviceIdKey, info.DeviceId().ToUtf8String());
  metadata.setValue<std::string>(kDeviceTypeKey,
                                 SDeviceCategoryNameOfDeviceId(info).ToUtf8String());
  metadata.setValue<std::string>(SFourCharCode("DvVP"), info.mDevicePath.ToUtf8String());
  if (info.Creator().GetLength() > 0) {
    const TString keyword =
        SMakeKeywordPath({NLibraryFileNames::kCreatorKeywordText, info.Creator()});
    // A creator of blanks alone would make a keyword without a name.
    if (SIsValidKeywordPath(keyword))
      metadata.setValue<std::string>(kKeywordKey, keyword.ToUtf8String());
  }
  // The strategy gets the device id, with which AddOrUpdateFile decides whether the plug-in
  // already has a row.
  TPluginResourceIdentityStrategy strategy(*this, info.DeviceId());
  return AddOrUpdateFile(SFileRecordFromPlugin(info), metadata, strategy);
}
