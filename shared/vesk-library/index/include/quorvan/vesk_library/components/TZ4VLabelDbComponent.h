//===- quorvan/vesk_library/components/TZ4VLabelDbComponent.h -*- C++ -*-===//
//
// TZ4VLabelDbComponent: the patching-product label. Lists the device
// categories ("Zol Instrument", "Zol Audio Effect", "Zol MIDI Effect") that
// have content, the patches or bare built-in devices of one category, the
// presets that use one device file, and the patch a preset refers to. A
// member of its file database; it keeps no state but its owner and
// registers its statements when the database opens. Rows come in SQLite's
// order; the browser sorts.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VLABELDBCOMPONENT_H

#include "Kestos/text/TString.h"
#include "quorvan/vesk_library/FileDataColumns.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TFileDatabase;

/// The patch a preset refers to: its name and the file id of its device
/// file. Empty name and id 0 when there is none.
struct TPatchRef {
  TString mName;
  std::uint32_t mFileId = 0;
};

// Registered by TZ4VLabelDbComponent, in registration order. File rows are
// the 20 browser columns of SQueryToFileDataVector, each a direct match.

#define QVN_Z4V_FILE_DATA " " QVN_FILE_DATA_COLUMNS("pl", "1") QVN_FILE_DATA_FROM("pl")

#define QVN_Z4V_LIBRARY_KINDS "(0, 6, 1, 4, 5, 7, 8, 9)"

#define QVN_Z4V_MATCHED(x)                                                                         \
  x ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern )"

// One row per library place above f (aliases la, lp).
#define QVN_Z4V_JOIN_LIBRARY_PLACES                                                                \
  " INNER JOIN ancestors AS la ON la.file_id = f.file_id"                                          \
  " INNER JOIN places AS lp ON lp.file_id = la.ancestor_id AND lp.folder_kind "                    \
  "IN " QVN_Z4V_LIBRARY_KINDS

#define QVN_Z4V_BELOW_LIBRARY_PLACE                                                                \
  " AND EXISTS (SELECT 1 FROM ancestors AS la INNER JOIN places AS lp"                             \
  " ON lp.file_id = la.ancestor_id WHERE la.file_id = f.file_id AND lp.folder_kind "               \
  "IN " QVN_Z4V_LIBRARY_KINDS ")"

// Visible Zol file f whose 'device-name' is \p name (the library place test
// is the caller's). The named files are looked up once through the value's
// index rather than row by row.
#define QVN_Z4V_ZOL_NAMED(name)                                                                    \
  " WHERE f.flags & 1 = 1 AND f.file_kind & 0x010 <> 0"                                            \
  " AND f.file_id IN (SELECT dn.file_id FROM metadata AS dn INNER JOIN metadata_values AS dv"      \
  " ON dv.id = dn.value_id WHERE dn.key = metadatakeyid('device-name') AND dv.value = " name ")"

// A visible file refers to f through 'patch-file' (and meets \p extra).
#define QVN_Z4V_REFERRED(extra)                                                                    \
  "EXISTS (SELECT 1 FROM metadata AS pm INNER JOIN files AS pf ON pf.file_id = pm.file_id"         \
  " WHERE pm.key = metadatakeyid('patch-file') AND pm.value_id = f.file_id"                        \
  " AND pf.flags & 1 = 1" extra ")"

// The referring files are read through the 'patch-file' index; "+pf"
// keeps SQLite from reading every match instead.
#define QVN_Z4V_FOUND                                                                              \
  " AND (" QVN_Z4V_MATCHED("f") " OR " QVN_Z4V_REFERRED(" AND " QVN_Z4V_MATCHED("+pf")) ")"

// One row per (category file found by the search, library place above it).
#define QVN_Z4V_COUNT_FOUND(name)                                                                  \
  "SELECT COUNT(*) FROM files AS f" QVN_Z4V_JOIN_LIBRARY_PLACES QVN_Z4V_ZOL_NAMED(name)            \
      QVN_Z4V_FOUND

#define QVN_Z4V_CATEGORY(name) QVN_Z4V_ZOL_NAMED(name) QVN_Z4V_BELOW_LIBRARY_PLACE

// 'patch-file' preset f refers to :fileid.
#define QVN_Z4V_PRESETS_OF_FILE                                                                    \
  "SELECT" QVN_Z4V_FILE_DATA " WHERE f.flags & 1 = 1 AND f.file_id IN (SELECT pm.file_id"          \
  " FROM metadata AS pm WHERE pm.key = metadatakeyid('patch-file') AND pm.value_id = :fileid)"

// Visible f of device folder :deviceid below a core place.
#define QVN_Z4V_BARE_DEVICES                                                                       \
  "SELECT DISTINCT" QVN_Z4V_FILE_DATA " WHERE f.flags & 1 = 1"                                     \
  " AND f.file_id IN (SELECT dm.file_id FROM metadata AS dm INNER JOIN metadata_values AS dmv"     \
  " ON dmv.id = dm.value_id WHERE dm.key = metadatakeyid('device-folder')"                         \
  " AND dmv.value = :deviceid)"                                                                    \
  " AND f.file_id IN (SELECT ca.file_id FROM ancestors AS ca INNER JOIN places AS cp"              \
  " ON cp.file_id = ca.ancestor_id WHERE cp.folder_kind IN (0, 8))"

inline constexpr char KCountZ4VTagFolder_FileSearch_Query[] = QVN_Z4V_COUNT_FOUND(":devicename");

inline constexpr char KCountZ4VTagFolder_ForDevice_Query[] =
    "SELECT COUNT(*) FROM (SELECT 1 FROM files AS f" QVN_Z4V_CATEGORY(
        ":devicename") " UNION SELECT 1 FROM files AS f" QVN_Z4V_CATEGORY(":devicename") " AND"
                                                                                         " " QVN_Z4V_REFERRED(
                                                                                             "") ")";

inline constexpr char KCountZ4VTagFolders_FileSearch_Query[] =
    "SELECT (" QVN_Z4V_COUNT_FOUND("'Zol Instrument'") "), (" QVN_Z4V_COUNT_FOUND(
        "'Zol MIDI Effect'") "), (" QVN_Z4V_COUNT_FOUND("'Zol Audio Effect'") ")";

inline constexpr char KGetPatchNameByFileIdQuery[] =
    "SELECT mv.value FROM metadata AS md INNER JOIN metadata_values AS mv ON mv.id = md.value_id"
    " WHERE md.file_id = :fileid AND md.key = metadatakeyid('patch-name')";

inline constexpr char KGetPatchRefByFileIdQuery[] =
    "SELECT md.value_id FROM metadata AS md"
    " WHERE md.file_id = :fileid AND md.key = metadatakeyid('patch-file')";

inline constexpr char KZ4VBareDevicesQuery[] = QVN_Z4V_BARE_DEVICES;

inline constexpr char KZ4VBareDevices_FileSearch_Query[] =
    QVN_Z4V_BARE_DEVICES " AND " QVN_Z4V_MATCHED("f");

inline constexpr char KZ4VPatchesQuery[] = "SELECT DISTINCT" QVN_Z4V_FILE_DATA
    QVN_Z4V_CATEGORY(":devicename") " UNION SELECT DISTINCT" QVN_Z4V_FILE_DATA QVN_Z4V_CATEGORY(
        ":devicename") " AND " QVN_Z4V_REFERRED("");

inline constexpr char KZ4VPatches_FileSearch_Query[] =
    "SELECT" QVN_Z4V_FILE_DATA QVN_Z4V_JOIN_LIBRARY_PLACES QVN_Z4V_ZOL_NAMED(":devicename")
        QVN_Z4V_FOUND;

inline constexpr char KZ4vQzxdPresetWithSearchQuery[] =
    QVN_Z4V_PRESETS_OF_FILE " AND " QVN_Z4V_MATCHED("f");

inline constexpr char KZ4vQzxdPresetsQuery[] = QVN_Z4V_PRESETS_OF_FILE;

#undef QVN_Z4V_FILE_DATA
#undef QVN_Z4V_LIBRARY_KINDS
#undef QVN_Z4V_MATCHED
#undef QVN_Z4V_JOIN_LIBRARY_PLACES
#undef QVN_Z4V_BELOW_LIBRARY_PLACE
#undef QVN_Z4V_ZOL_NAMED
#undef QVN_Z4V_REFERRED
#undef QVN_Z4V_FOUND
#undef QVN_Z4V_COUNT_FOUND
#undef QVN_Z4V_CATEGORY
#undef QVN_Z4V_PRESETS_OF_FILE
#undef QVN_Z4V_BARE_DEVICES

class TZ4VLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TZ4VLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  /// The category names with content, in the order instrument, audio
  /// effect, MIDI effect. A filter that is not empty and not of target
  /// kind 3 asks CountTagFolderForDevice; without a usable term all three
  /// names come without a query.
  std::vector<TString> FindTagFolders(std::string_view searchTerm, const THotSwapFilter& filter);
  /// The category of the filter's device type when it has content; empty
  /// for a target kind other than 0 and 1.
  std::vector<TString> CountTagFolderForDevice(std::string_view searchTerm,
                                               const THotSwapFilter& filter);
  /// The visible presets whose 'patch-file' is \p fileId.
  std::vector<TFileData> GetDevicePresets(std::uint32_t fileId, std::string_view searchTerm);
  /// The category's patches, or with \p bareDevices the rows of its
  /// built-in device below a core place. With a usable term a patch comes
  /// once per library place above it.
  std::vector<TFileData> GetPatchesOrDevices(const TString& categoryName,
                                             std::string_view searchTerm, bool bareDevices);
  /// The default for an id below 1, without a query.
  TPatchRef GetPatchRef(std::int32_t fileId);

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VLABELDBCOMPONENT_H
