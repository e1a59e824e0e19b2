// The file-type table and its look-ups.
#include "Kestos/files/AFileTypes.h"

#include "files/FileTypesFill.h"

#include "quorvan/Assert.h"
#include "quorvan/string/CaseMapping.h"
#include "quorvan/string/UnicodeConversion.h"

#include <mutex>
#include <utility>

using quorvan::filesystem::path;

namespace {

// A TFileTypeSet is a 128-bit mask held in two 64-bit words: type t is bit t of word 0 when t <
// 64, else bit t - 64 of word 1. For example, type 70 is bit 6 of mWords[1]. Types of 128 or more
// are never members, so a set cannot hold them.
bool SContainsFileType(const AFileTypes::TFileTypeSet& set, std::uint32_t fileType) noexcept {
  if (fileType < 64)
    return (set.mWords[0] >> fileType) & 1;
  if (fileType < 128)
    return (set.mWords[1] >> (fileType - 64)) & 1;
  return false;
}

// The map key of an extension: lower-cased with the simple Unicode mapping.
// Plain ASCII, the common case, skips the trip through UTF-32.
std::string SExtensionKey(std::u16string_view extension) {
  // While every unit is ASCII the key has exactly one char per UTF-16 unit, so it is sized up
  // front and filled in place.
  std::string key;
  key.resize(extension.size());
  for (std::size_t i = 0; i != extension.size(); ++i) {
    char16_t unit = extension[i];
    // One non-ASCII unit anywhere sends the whole extension through UTF-8 and the library's
    // lower-casing, and the ASCII prefix already written is thrown away.
    if (unit >= 0x80)
      // Unpaired surrogates become U+FFFD: a name read from disk must never
      // make typing fail.
      return quorvan::string::to_lower(quorvan::string::to_utf8(extension));
    // Only A to Z change, so u".WAV" becomes ".wav", the form in which the table's extensions are
    // stored.
    if (unit >= u'A' && unit <= u'Z')
      unit += u'a' - u'A';
    key[i] = static_cast<char>(unit);
  }
  return key;
}

} // namespace

// The extension vector is taken by rvalue, so the row owns the vector. The strings in it are only
// pointed at and must outlive the row, as the literals in FillRows do.
AFileTypes::TFileTypeInfo::TFileTypeInfo(std::uint32_t fileType, std::uint32_t typeId,
                                         std::uint32_t creatorCode, bool flag,
                                         std::vector<const char*>&& extensions,
                                         const char* description, const char* shortName) noexcept
    : mFileType(fileType), mTypeId(typeId), mCreatorCode(creatorCode), mFlag(flag),
      mExtensions(std::move(extensions)), mDescription(description), mShortName(shortName) {}

// Types the path by its extension against every known type, then tests membership. A path with no
// known extension gives type 0, which is a member only if bit 0 of the set is on.
bool AFileTypes::TFileTypeSet::ContainsFileTypeOf(const path& filePath) const {
  return SContainsFileType(*this, FileTypeOfPath(filePath));
}

// mDefaultInfo is the all-zero row with no extensions and empty names. Every look-up returns it on
// a miss, so callers always get a reference and never a null.
AFileTypes::TRegistry::TRegistry() : mDefaultInfo(0, 0, 0, false, {}, "", "") {}

AFileTypes::TRegistry& AFileTypes::TRegistry::AddRow(std::uint32_t fileType, std::uint32_t typeId,
                                                     std::uint32_t creatorCode,
                                                     const char* description, const char* shortName,
                                                     std::vector<const char*>&& extensions,
                                                     bool flag) {
  // Assigning over an existing row keeps its node, so the pointers that the
  // other maps hold stay valid when a failed fill is run again.
  auto [it, inserted] = mFileTypeToInfoMap.insert_or_assign(
      fileType, TFileTypeInfo(fileType, typeId, creatorCode, flag, std::move(extensions),
                              description, shortName));
  // This takes the address of the stored row, not of the temporary, because the type-id and
  // extension maps point into mFileTypeToInfoMap.
  const TFileTypeInfo* row = &it->second;
  // A type id or extension shared by two rows ends up pointing at whichever row was added last.
  mTypeIdToInfoMap[typeId] = row;
  // Extensions are stored lower-cased. InfoForExtension and InfoForPathExtension lower-case the
  // key too, so a look-up matches regardless of case.
  for (const char* extension : row->mExtensions)
    mExtensionToInfoMap[quorvan::string::to_lower(extension)] = row;
  return *this;
}

AFileTypes::TRegistry& AFileTypes::TRegistry::AddRow(std::uint32_t fileType, std::uint32_t typeId,
                                                     const char* description) {
  // Short form for rows with no creator code, no short name and no extensions, as the folder rows
  // use. Such rows can be found by file type or by type id, but never by extension.
  return AddRow(fileType, typeId, 0, description, "", {}, false);
}

// Each row gives the file type, type id, creator code, description, short name, extensions and
// flag. File types run from 0 to 76 with 52 left out. SFillRegistryOnce checks the resulting row
// count against KFileTypeCount after this runs.
void AFileTypes::TRegistry::FillRows() {
  // Row 0 is a real row, so InfoForFileType(0) finds it instead of falling back to mDefaultInfo.
  // It has no extensions, so no path is typed 0 through this row.
  AddRow(0, SFourCharCode("----"), 0, "", "", {}, false);
  // Extensions carry their leading dot because path::extension() returns the dot as well.
  AddRow(1, SFourCharCode("wav-"), SFourCharCode("WAVE"), "Windows Wave", "Wave", {".wav"}, true);
  AddRow(2, SFourCharCode("aiff"), SFourCharCode("AIFF"), "Macintosh AIFF", "Aiff",
         {".aif", ".aiff"}, true);
  AddRow(3, SFourCharCode("qms-"), 0, "Quorvan Meta Sound", "Qms", {".qms"}, false);
  AddRow(4, SFourCharCode("sd2-"), SFourCharCode("Sd2f"), "Sounddesigner II", "Sd2", {".sd2"},
         true);
  AddRow(5, SFourCharCode("midi"), SFourCharCode("Midi"), "Standard MIDI File", "Midi",
         {".mid", ".midi"}, false);
  AddRow(6, SFourCharCode("pcx-"), SFourCharCode("PCXx"), "Pcx", "Pcx", {".pcx"}, false);
  AddRow(7, SFourCharCode("bmp-"), SFourCharCode("BMP "), "Bmp", "Bmp", {".bmp"}, false);
  AddRow(8, SFourCharCode("tiff"), SFourCharCode("TIFF"), "Tiff", "Tiff", {".tif", ".tiff"}, false);
  AddRow(9, SFourCharCode("lang"), SFourCharCode("q-lg"), "Quorvan Language File", "Lng", {".lng"},
         false);
  AddRow(10, SFourCharCode("pref"), SFourCharCode("q-cf"), "Quorvan Preferences", "Prefs", {".cfg"},
         false);
  AddRow(11, SFourCharCode("qvs-"), SFourCharCode("q-vs"), "Quorvan Vesk Set", "Vesk Set", {".qvs"},
         false);
  AddRow(12, SFourCharCode("qvn-"), SFourCharCode("q-vn"), "Quorvan Vesk Set", "Vesk Set", {".qvn"},
         false);
  AddRow(13, SFourCharCode("qvnb"), SFourCharCode("qvnb"), "Quorvan Vesk Set Bundle",
         "Vesk Set Bundle", {".qvnbundle"}, false);
  AddRow(14, SFourCharCode("qvc-"), SFourCharCode("q-vc"), "Quorvan Vesk Clip", "Clip", {".qvc"},
         false);
  AddRow(15, SFourCharCode("qgr-"), SFourCharCode("q-gr"), "Quorvan Groove", "Groove", {".qgr"},
         false);
  AddRow(16, SFourCharCode("qdv-"), SFourCharCode("q-dv"), "Quorvan Device", "Device Preset",
         {".qdv"}, false);
  AddRow(17, SFourCharCode("qdg-"), SFourCharCode("q-dg"), "Quorvan Device Group", "Kivet Preset",
         {".qdg"}, false);
  AddRow(18, SFourCharCode("qsd-"), SFourCharCode("q-sd"), "Quorvan Sound Data", "Qsd", {".qsd"},
         false);
  AddRow(19, SFourCharCode("log-"), SFourCharCode("q-lo"), "Log File", "Log", {".log"}, false);
  AddRow(20, SFourCharCode("appl"), SFourCharCode("APPL"), "Application", "Application",
         {".exe", ".com"}, false);
  AddRow(21, SFourCharCode("skin"), SFourCharCode("q-tk"), "Quorvan Theme", "Theme", {".qtk"},
         false);
  AddRow(22, SFourCharCode("text"), SFourCharCode("TEXT"), "Quorvan Text", "Text", {".txt"}, true);
  AddRow(23, SFourCharCode("pysc"), 0, "Python Script", "Script", {".py"}, true);
  AddRow(24, SFourCharCode("vstb"), SFourCharCode("AFxB"), "VST Bank", "VST Bank", {".fxb"}, true);
  AddRow(25, SFourCharCode("vstp"), SFourCharCode("AFxP"), "VST Program", "VST Program", {".fxp"},
         true);
  AddRow(26, SFourCharCode("aupr"), 0, "Audio Unit Preset", "AU Preset", {".aupreset"}, true);
  AddRow(27, SFourCharCode("mp3-"), SFourCharCode("MPG3"), "MPEG Audio Layer-3", "Mp3", {".mp3"},
         true);
  AddRow(28, SFourCharCode("mp7-"), SFourCharCode("MP7T"), "Wave Simulation Text", "Mp7", {".mp7"},
         true);
  AddRow(29, SFourCharCode("cidb"), SFourCharCode("CIDX"), "Cache Index File", "Index", {".idx"},
         true);
  AddRow(30, SFourCharCode("fidb"), SFourCharCode("q-fx"), "Finder Index Database", "Db", {".db"},
         false);
  AddRow(31, SFourCharCode("pack"), SFourCharCode("q-vp"), "Quorvan Vesk Pack", "Vesk Pack",
         {".qvp"}, false);
  AddRow(32, SFourCharCode("oggv"), SFourCharCode("OggS"), "Ogg Vorbis", "Ogg", {".ogg"}, true);
  AddRow(33, SFourCharCode("flac"), SFourCharCode("fLaC"), "Lossless Audio", "Flac", {".flac"},
         true);
  AddRow(34, SFourCharCode("aac-"), SFourCharCode("M4A "), "MPEG 4 Audio", "Mpeg4", {".m4a"}, true);
  AddRow(35, SFourCharCode("rex1"), SFourCharCode("REX "), "Propellerheads Rex", "Rex",
         {".rex", ".rcy"}, true);
  AddRow(36, SFourCharCode("rex-"), SFourCharCode("REX "), "Propellerheads Rex", "Rex", {".rx2"},
         true);
  AddRow(37, SFourCharCode("xml-"), 0, "XML", "Xml", {".xml"}, false);
  AddRow(38, SFourCharCode("ini-"), 0, "Windows Config", "INI", {".ini"}, false);
  AddRow(39, SFourCharCode("sfnt"), 0, "SoundFont", "SF", {".sf", ".sf2"}, false);
  AddRow(40, SFourCharCode("gig-"), 0, "GigaSampler", "Giga", {".gig"}, false);
  AddRow(41, SFourCharCode("exs-"), SFourCharCode(".exs"), "EXS", "Exs", {".exs"}, false);
  AddRow(42, SFourCharCode("timg"), 0, "Toast Image", "Toast", {".toast"}, false);
  AddRow(43, SFourCharCode("isoi"), 0, "ISO Image", "Iso", {".iso"}, false);
  AddRow(44, SFourCharCode("nki-"), 0, "NI Kontakt", "Nki", {".nki"}, false);
  AddRow(45, SFourCharCode("qtmv"), SFourCharCode("MooV"), "QuickTime Movie", "Mov", {".mov"},
         true);
  AddRow(46, SFourCharCode("avi-"), 0, "Audio/Video", "Avi", {".avi"}, false);
  AddRow(47, SFourCharCode("digv"), 0, "Digital Video", "Dv", {".dv"}, false);
  AddRow(48, SFourCharCode("eflc"), 0, "Encrypted FLAC", "EFlac", {".eflac"}, false);
  AddRow(49, SFourCharCode("mp4-"), SFourCharCode("M4V "), "MPEG 4 Audio/Video", "Mpeg4",
         {".mp4", ".m4v"}, true);
  AddRow(50, SFourCharCode("jpeg"), SFourCharCode("JPEG"), "JPEG graphics", "Jpeg",
         {".jpeg", ".jpg"}, false);
  AddRow(51, SFourCharCode("qzp-"), SFourCharCode("qzxd"), "Quorvan Zol Device", "Zol Device",
         {".qzxd", ".qzp"}, false);
  AddRow(53, SFourCharCode("gzip"), SFourCharCode("Gzip"), "GNU Zip", "GZip", {".gz"}, false);
  AddRow(54, SFourCharCode("wavp"), 0, "WavPack", "WavPack", {".wv"}, false);
  AddRow(55, SFourCharCode("wvdb"), 0, "View Render Dumps", "QRD", {".qrd"}, false);
  AddRow(56, SFourCharCode("png-"), SFourCharCode("PNGf"), "Portable Network Graphics", "Png",
         {".png"}, false);
  AddRow(57, SFourCharCode("dmp-"), SFourCharCode("DMP "), "Crash Log", "Dmp", {".dmp"}, false);
  AddRow(58, SFourCharCode("lock"), SFourCharCode("lock"), "Lock File", "Lock", {".lock"}, false);
  AddRow(59, SFourCharCode("wmv-"), 0, "Windows Media Video", "Wmv", {".wmv"}, false);
  AddRow(60, SFourCharCode("wma-"), 0, "Windows Media Audio", "Wma", {".wma"}, false);
  AddRow(61, SFourCharCode("mpg-"), 0, "MPEG Media Video", "Mpg", {".mpg", ".m2v"}, false);
  AddRow(62, SFourCharCode("qad-"), 0, "Quorvan Audio Dump", "Audio Dump", {".qad"}, false);
  AddRow(63, SFourCharCode("qppc"), 0, "Plugin Parameter Config", "PluginConfig", {".qppc"}, false);
  // From type 64 on, set membership lives in the second word of a TFileTypeSet.
  AddRow(64, SFourCharCode("zipf"), 0, "ZIP File", "ZIP", {".zip"}, false);
  AddRow(65, SFourCharCode("json"), 0, "JSON File", "JSON", {".json"}, false);
  AddRow(66, SFourCharCode("bnd-"), 0, "Band File", "Band", {".band"}, false);
  AddRow(67, SFourCharCode("xmp-"), 0, "Metadata File", "XMP", {".xmp"}, false);
  AddRow(68, SFourCharCode("vst3"), 0, "VST3 Preset File", "VST3 Preset", {".vstpreset"}, false);
  AddRow(69, SFourCharCode("bwf-"), 0, "Broadcast Wave", "BWave", {".bwf", ".rf64"}, false);
  AddRow(70, SFourCharCode("scl-"), 0, "Scala Tuning System", "Scala", {".qscl", ".scl"}, false);
  // Folder rows start here. They have no extensions, so FileTypeOfPath never returns these types.
  AddRow(71, SFourCharCode("fldr"), "Folder");
  AddRow(72, SFourCharCode("pfld"), "Project");
  AddRow(73, SFourCharCode("dfld"), "Device");
  AddRow(74, SFourCharCode("lfld"), "VeskPack Folder");
  AddRow(75, SFourCharCode("back"), "Backup Folder");
  AddRow(76, SFourCharCode("tmpl"), "Templates Folder");
}

// Returns the stored row itself, or mDefaultInfo on a miss. Either reference stays valid while the
// registry lives, which for Registry() lasts until static destruction.
const AFileTypes::TFileTypeInfo&
AFileTypes::TRegistry::InfoForFileType(std::uint32_t fileType) const noexcept {
  auto it = mFileTypeToInfoMap.find(fileType);
  return it == mFileTypeToInfoMap.end() ? mDefaultInfo : it->second;
}

// The type-id map holds pointers into the file-type map, hence the dereference.
const AFileTypes::TFileTypeInfo&
AFileTypes::TRegistry::InfoForTypeId(std::uint32_t typeId) const noexcept {
  auto it = mTypeIdToInfoMap.find(typeId);
  return it == mTypeIdToInfoMap.end() ? mDefaultInfo : *it->second;
}

const AFileTypes::TFileTypeInfo&
AFileTypes::TRegistry::InfoForExtension(const std::string& extension) const {
  // Takes a narrow string and lower-cases it with the library, so ".AIF" finds the Aiff row.
  auto it = mExtensionToInfoMap.find(quorvan::string::to_lower(extension));
  return it == mExtensionToInfoMap.end() ? mDefaultInfo : *it->second;
}

// Takes the UTF-16 native form of the extension; SExtensionKey spares plain ASCII extensions the
// UTF-8 conversion.
const AFileTypes::TFileTypeInfo&
AFileTypes::TRegistry::InfoForPathExtension(std::u16string_view extension) const {
  auto it = mExtensionToInfoMap.find(SExtensionKey(extension));
  return it == mExtensionToInfoMap.end() ? mDefaultInfo : *it->second;
}

// The row-count assertion runs inside the once-call. A fill with the wrong count therefore aborts
// before the flag is set, and no caller gets a wrongly filled registry back through this function.
void NFileTypesImpl::SFillRegistryOnce(std::once_flag& once, AFileTypes::TRegistry& registry,
                                       void (*fill)(AFileTypes::TRegistry&)) {
  // call_once leaves the flag unset when fill throws: the next caller fills
  // again over whatever rows the failed attempt left.
  std::call_once(once, [&] {
    fill(registry);
    if (registry.GetRowCount() != AFileTypes::KFileTypeCount)
      quorvan::failAssertion("sRegistry.mFileTypeToInfoMap.size() == AFileTypes::KFileTypeCount",
                             __FILE__, __LINE__);
  });
}

// Both statics are built on first call, which the language makes thread-safe. The fill then runs
// once through the flag, so after the first call every public look-up below pays only the flag
// check.
const AFileTypes::TRegistry& AFileTypes::Registry() {
  static TRegistry sRegistry;
  static std::once_flag sFilled;
  // A lambda without captures converts to the plain function pointer that the helper takes.
  NFileTypesImpl::SFillRegistryOnce(sFilled, sRegistry,
                                    [](TRegistry& registry) { registry.FillRows(); });
  return sRegistry;
}

// A type id that is not in the table gives mDefaultInfo's file type, 0.
std::uint32_t AFileTypes::FileTypeFromTypeId(std::uint32_t typeId) {
  return Registry().InfoForTypeId(typeId).mFileType;
}

// An unknown file type gives type id 0 from mDefaultInfo.
std::uint32_t AFileTypes::TypeIdForFileType(std::uint32_t fileType) {
  return Registry().InfoForFileType(fileType).mTypeId;
}

// Points at the row's literal, so it is never null; unknown types give an empty string.
const char* AFileTypes::ShortNameForFileType(std::uint32_t fileType) {
  return Registry().InfoForFileType(fileType).mShortName;
}

// The reference points into the static registry. Unknown types and folder types give an empty
// vector.
const std::vector<const char*>& AFileTypes::ExtensionsForFileType(std::uint32_t fileType) {
  return Registry().InfoForFileType(fileType).mExtensions;
}

// Returns 0 when the path has no extension, when the look-up finds no valid row, or when the row's
// type is not in allowed. Example: "Loop.FLAC" gives ".FLAC", then key ".flac", then row 33. The
// result is 33 if allowed holds bit 33, else 0.
std::uint32_t AFileTypes::FileTypeOfPathIn(const path& filePath, const TFileTypeSet& allowed) {
  const path extension = filePath.extension();
  // A name without an extension stops here without touching the registry.
  if (extension.empty())
    return 0;
  const TFileTypeInfo& info = Registry().InfoForPathExtension(extension.native());
  if (!info.IsValid() || !SContainsFileType(allowed, info.mFileType))
    return 0;
  return info.mFileType;
}

// The extension is that of the last name, so typing the whole path and
// typing its leaf name agree; this spares copying the leaf name.
std::uint32_t AFileTypes::FileTypeOfPath(const path& filePath) {
  return FileTypeOfPathIn(filePath, KAllFileTypes);
}

std::uint32_t AFileTypes::FileTypeOfPath(const char16_t* text) {
  return FileTypeOfPathIn(path(text), KAllFileTypes);
}

// The set is captured by value, so the returned filter stays usable after the caller's set is
// gone.
std::function<bool(const path&)> AFileTypes::FileTypeFilter(const TFileTypeSet& set) {
  return [set](const path& filePath) { return set.ContainsFileTypeOf(filePath); };
}
