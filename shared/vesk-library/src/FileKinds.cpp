//===- FileKinds.cpp - File kinds, weights, short names -------------------===//

#include "quorvan/vesk_library/FileKinds.h"

#include "quorvan/logging/LineFactory.h"

#include <algorithm>
#include <array>

namespace quorvan::vesk_library {

namespace {

using quorvan::logging::Level;
using quorvan::logging::LogLine;

// This is the same big-endian packing as fourcc in the device ids, so subtype codes such as "drdp"
// and "zlSD" match across the two.
constexpr std::uint32_t code(const char (&text)[5]) noexcept {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) |
         (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// One row per file type, with three sort weights: one for the default label, one for the drums
// label and one for the Zol label. Every mKind in the table is zero or a single power of two.
struct KindRow {
  std::uint32_t mTypeId;
  std::uint32_t mKind;
  int mDefaultWeight;
  int mDrumsWeight;
  int mZolWeight;
  // Null where the name depends on the device architecture.
  const char* mShortName;
  // False for the two types that only the weights and names know.
  bool mHasKind;
};

// std::sort is constexpr here, so the table is ordered at compile time. findRow's binary search
// depends on this order. If an id appeared twice, lookup would return only the first of them.
constexpr auto sortedRows(std::array<KindRow, 82> rows) {
  std::sort(rows.begin(), rows.end(),
            [](const KindRow& a, const KindRow& b) { return a.mTypeId < b.mTypeId; });
  return rows;
}

// The 76 registry rows in number order, then the six codes the registry
// does not hold.
constexpr std::array<KindRow, 82> kRows = sortedRows({{
    {code("----"), 0, 20, 20, 20, "---", true},
    {code("wav-"), 4, 11, 11, 11, "Wave", true},
    {code("aiff"), 4, 11, 11, 11, "AIFF", true},
    {code("qms-"), 4, 11, 11, 11, "Qms", true},
    {code("sd2-"), 4, 11, 11, 11, "SD2", true},
    {code("midi"), 1, 11, 11, 11, "MIDI", true},
    {code("pcx-"), 0, 11, 11, 11, "PCX", true},
    {code("bmp-"), 0, 20, 20, 20, "BMP", true},
    {code("tiff"), 0, 11, 11, 11, "TIFF", true},
    {code("lang"), 0, 20, 20, 20, "Lng", true},
    {code("pref"), 0, 20, 20, 20, "Prefs", true},
    {code("qvs-"), 1, 11, 11, 11, "Vesk Set", true},
    {code("qvn-"), 1, 11, 11, 11, "Vesk Set", true},
    {code("qvnb"), 1, 11, 11, 11, "Vesk Set Bundle", true},
    {code("qvc-"), 2, 11, 11, 11, "Clip", true},
    {code("qgr-"), 8, 11, 11, 11, "Groove", true},
    {code("qdv-"), 32, 11, 11, 11, "Device Preset", true},
    {code("qdg-"), 32, 11, 11, 11, "Kivet Preset", true},
    {code("qsd-"), 0, 20, 20, 20, "Qsd", true},
    {code("log-"), 0, 20, 20, 20, "Log", true},
    {code("appl"), 0, 20, 20, 20, "Application", true},
    {code("skin"), 0, 11, 11, 11, "Theme", true},
    {code("text"), 0, 20, 20, 20, "Text", true},
    {code("pysc"), 0, 20, 20, 20, "Script", true},
    {code("vstb"), 0, 20, 20, 20, "VST Bank", true},
    {code("vstp"), 0, 20, 20, 20, "VST Program", true},
    {code("aupr"), 16384, 11, 11, 11, "AU Preset", true},
    {code("mp3-"), 2048, 11, 11, 11, "MP3", true},
    {code("mp7-"), 4, 11, 11, 11, "Mp7", true},
    {code("cidb"), 0, 20, 20, 20, "Index", true},
    {code("fidb"), 0, 20, 20, 20, "Db", true},
    {code("pack"), 1, 11, 11, 11, "Vesk Pack", true},
    {code("oggv"), 2048, 11, 11, 11, "Ogg", true},
    {code("flac"), 2048, 11, 11, 11, "Flac", true},
    {code("aac-"), 8192, 11, 11, 11, "MPEG4", true},
    {code("rex1"), 128, 11, 11, 11, "Rex", true},
    {code("rex-"), 128, 11, 11, 11, "Rex", true},
    {code("xml-"), 0, 20, 20, 20, "XML", true},
    {code("ini-"), 0, 20, 20, 20, "INI", true},
    {code("sfnt"), 1, 11, 11, 11, "SF", true},
    {code("gig-"), 1, 11, 11, 11, "Giga", true},
    {code("exs-"), 1, 11, 11, 11, "EXS", true},
    {code("timg"), 1, 11, 11, 11, "Toast", true},
    {code("isoi"), 1, 11, 11, 11, "ISO Image", true},
    {code("nki-"), 1, 11, 11, 11, "Nki", true},
    {code("qtmv"), 64, 11, 11, 11, "Mov", true},
    {code("avi-"), 64, 11, 11, 11, "AVI", true},
    {code("digv"), 64, 11, 11, 11, "DV", true},
    {code("eflc"), 4, 11, 11, 11, "EFlac", true},
    {code("mp4-"), 64, 11, 11, 11, "MPEG4", true},
    {code("jpeg"), 1024, 11, 11, 11, "JPEG", true},
    {code("qzp-"), 16, 8, 11, 8, "Zol Device", true},
    {code("gzip"), 0, 20, 20, 20, "GZip", true},
    {code("wavp"), 4, 11, 11, 11, "WavPack", true},
    {code("wvdb"), 0, 20, 20, 20, "QRD", true},
    {code("png-"), 1024, 11, 11, 11, "PNG", true},
    {code("dmp-"), 0, 20, 20, 20, "Dmp", true},
    {code("lock"), 0, 20, 20, 20, "Lock", true},
    {code("wmv-"), 64, 11, 11, 11, "WMV", true},
    {code("wma-"), 4096, 11, 11, 11, "WMA", true},
    {code("mpg-"), 64, 11, 11, 11, "MPEG", true},
    {code("qad-"), 0, 20, 20, 20, "Audio Dump", true},
    {code("qppc"), 1, 11, 11, 11, "PluginConfig", true},
    {code("zipf"), 0, 20, 20, 20, "ZIP", true},
    {code("json"), 0, 20, 20, 20, "JSON", true},
    {code("bnd-"), 0, 20, 20, 20, "Band", true},
    {code("xmp-"), 0, 20, 20, 20, "XMP", true},
    {code("vst3"), 16384, 11, 11, 11, "VST3 Preset", true},
    {code("bwf-"), 4, 11, 11, 11, "BWave", true},
    {code("scl-"), 1, 11, 11, 11, "Scala", true},
    {code("fldr"), 512, 10, 10, 10, "Folder", true},
    {code("pfld"), 512, 10, 10, 10, "Project", true},
    {code("dfld"), 256, 8, 8, 8, "Device", true},
    {code("lfld"), 512, 10, 10, 10, "VeskPack", true},
    {code("back"), 512, 10, 10, 10, "Backup Folder", true},
    {code("tmpl"), 512, 10, 10, 10, "Templates", true},
    {code("apck"), 0, 20, 20, 20, "VeskPack", true},
    {code("dvar"), 0, 99, 99, 99, "", false},
    {code("dvty"), 0, 99, 99, 99, "", false},
    {code("keyw"), 0, 20, 20, 20, "Keyword", true},
    {code("plug"), 32768, 8, 14, 14, nullptr, true},
    {code("upck"), 0, 20, 20, 20, "VeskPack", true},
}});

// lower_bound finds the first row whose id is not below typeId, and only an exact match is
// returned. nullptr makes each public function below log a warning and return its fallback.
const KindRow* findRow(std::uint32_t typeId) noexcept {
  const auto found =
      std::lower_bound(kRows.begin(), kRows.end(), typeId,
                       [](const KindRow& row, std::uint32_t id) { return row.mTypeId < id; });
  return found != kRows.end() && found->mTypeId == typeId ? &*found : nullptr;
}

// One opener per function, so that each warning comes from its own place.
LogLine openFileKindWarning() {
  return quorvan::logging::openDefaultLine(Level::warn);
}
LogLine openDefaultWeightWarning() {
  return quorvan::logging::openDefaultLine(Level::warn);
}
LogLine openDrumsWeightWarning() {
  return quorvan::logging::openDefaultLine(Level::warn);
}
LogLine openZolWeightWarning() {
  return quorvan::logging::openDefaultLine(Level::warn);
}
LogLine openShortNameWarning() {
  return quorvan::logging::openDefaultLine(Level::warn);
}

// The opened line is taken by value and the id is appended to it. Each caller passes its own
// opener, so the warnings stay distinct.
void warnUnknown(LogLine line, std::uint32_t typeId) {
  line << "Unknown file typeId: " << typeId;
}

constexpr std::uint32_t kPlugin = code("plug");
constexpr std::uint32_t kZolDevice = code("qzp-");
constexpr std::uint32_t kDeviceGroup = code("qdg-");
constexpr std::uint32_t kDeviceFolder = code("dfld");
constexpr std::uint32_t kDrumDevicePreset = code("drdp");
constexpr std::uint32_t kZolSoundDevice = code("zlSD");

// Maps one architecture value to a label. Zero, combined values and anything unlisted give
// "Plugin". The "plug" row's short name is null, so this switch is the only source of its name.
const char* pluginShortName(std::uint32_t deviceArchitecture) noexcept {
  switch (deviceArchitecture) {
  case 1:
    return "Device";
  case 2:
    return "Zol Device";
  case 4:
    return "AUv2";
  case 8:
    return "VST";
  case 16:
    return "VST3";
  case 32:
    return "AUv3";
  default:
    return "Plugin";
  }
}

} // namespace

// Unknown ids and the two rows with mHasKind false ("dvar", "dvty") both warn and return 0. That
// is the same value as the many rows whose kind is 0, so callers cannot tell these cases apart by
// the result.
std::uint32_t fileKindForFileType(std::uint32_t typeId) {
  const KindRow* row = findRow(typeId);
  if (!row || !row->mHasKind) {
    warnUnknown(openFileKindWarning(), typeId);
    return 0;
  }
  return row->mKind;
}

int sortingWeightDefault(std::uint32_t typeId) {
  const KindRow* row = findRow(typeId);
  if (!row) {
    warnUnknown(openDefaultWeightWarning(), typeId);
    // The fallback 99 equals the weight the table gives "dvar" and "dvty", so unknown types sort
    // with them.
    return 99;
  }
  return row->mDefaultWeight;
}

int sortingWeightDrumsLabel(std::uint32_t typeId, std::uint32_t subtype) {
  const KindRow* row = findRow(typeId);
  if (!row) {
    warnUnknown(openDrumsWeightWarning(), typeId);
    return 99;
  }
  // Under the drum device preset subtype, "qdg-" gets 7 and "dfld" gets 6 instead of the table's
  // 11 and 8. Every other type keeps its drums weight.
  if (subtype == kDrumDevicePreset) {
    if (typeId == kDeviceGroup)
      return 7;
    if (typeId == kDeviceFolder)
      return 6;
  }
  return row->mDrumsWeight;
}

int sortingWeightZolLabel(std::uint32_t typeId, std::uint32_t subtype) {
  const KindRow* row = findRow(typeId);
  if (!row) {
    warnUnknown(openZolWeightWarning(), typeId);
    return 99;
  }
  // Under the Zol sound device subtype, both "qzp-" and "dfld" get 7, where the table's Zol weight
  // is 8 for each.
  if (subtype == kZolSoundDevice && (typeId == kZolDevice || typeId == kDeviceFolder))
    return 7;
  return row->mZolWeight;
}

// Subtype overrides come first and the row's name after. "dvar" and "dvty" return their empty name
// without a warning, since their rows exist. Only an unknown id warns before returning "".
const char* shortNameForFileType(std::uint32_t typeId, std::uint32_t subtype,
                                 std::uint32_t deviceArchitecture) {
  const KindRow* row = findRow(typeId);
  if (!row) {
    warnUnknown(openShortNameWarning(), typeId);
    return "";
  }
  // "plug" is handled before any other check, so its null mShortName is never returned to a
  // caller.
  if (typeId == kPlugin)
    return pluginShortName(deviceArchitecture);
  if (typeId == code("qvs-") && subtype == code("qvsB"))
    return "Backup Vesk Set";
  if (typeId == code("qvc-")) {
    if (subtype == code("qvcA"))
      return "Audio Clip";
    if (subtype == code("qvcM"))
      return "MIDI Clip";
  }
  if (typeId == kZolDevice) {
    if (subtype == code("zlMG"))
      return "Zol MIDI Generator";
    if (subtype == code("zlMT"))
      return "Zol MIDI Transformation";
  }
  return row->mShortName;
}

} // namespace quorvan::vesk_library
