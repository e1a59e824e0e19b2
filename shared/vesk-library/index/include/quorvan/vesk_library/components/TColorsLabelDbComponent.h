//===- quorvan/vesk_library/components/TColorsLabelDbComponent.h -*- C++ -*-===//
//
// TColorsLabelDbComponent: the colour label. Lists the items tagged with one
// colour (files and folders in or as places, the device folders whose
// presets match a search, and the enabled plug-ins), narrowed by the
// hot-swap target and an optional search term. A member of its file
// database; it keeps no state but its owner and registers its statements
// when the database opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TCOLORSLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TCOLORSLABELDBCOMPONENT_H

#include "Kestos/object/TRefPtr.h"
#include "quorvan/vesk_library/FileDataColumns.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TDbStatement;
class TFileDatabase;

// Registered by TColorsLabelDbComponent, in registration order. Rows of
// the main statements are the 20 browser columns of SQueryToFileDataVector;
// those of the plug-in statements the 11 of SQueryToPluginDataVector.

#define QVN_COLOR_FILE_DATA(directMatch)                                                           \
  "SELECT " QVN_FILE_DATA_COLUMNS("pl", directMatch) QVN_FILE_DATA_FROM("pl")

// Row f is a place or lies in one, and carries the colour.
#define QVN_COLOR_COLOURED                                                                         \
  " WHERE (f.file_id IN (SELECT file_id FROM places)"                                              \
  " OR f.place_id IN (SELECT file_id FROM places))"                                                \
  " AND f.colors & :colormask = :colormask"

#define QVN_COLOR_UNION " UNION "
#define QVN_COLOR_KIND(x) x ".file_kind & :filekind <> 0"
#define QVN_COLOR_DEVICE(x) "(" x ".device_type = :devicetype AND " x ".file_type <> 1886156135)"
#define QVN_COLOR_DEVICE_OR_KIND(x) "(" QVN_COLOR_DEVICE(x) " OR " QVN_COLOR_KIND(x) ")"
#define QVN_COLOR_FOLDER(x) x ".file_kind & 0x200 <> 0 AND "
#define QVN_COLOR_NOT_PLUGIN " AND f.file_type <> 1886156135"
#define QVN_COLOR_MATCHED_ROW(x)                                                                   \
  x ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern)"
#define QVN_COLOR_MATCHED(x) QVN_COLOR_MATCHED_ROW(x) " AND "

// Some row d below row x (through ancestors row a) meets the condition.
#define QVN_COLOR_DESCENDANT(x, a, d, condition)                                                   \
  "EXISTS (SELECT 1 FROM ancestors AS " a " INNER JOIN files AS " d " ON " d ".file_id = " a       \
  ".file_id WHERE " a ".ancestor_id = " x ".file_id AND " condition ")"

#define QVN_COLOR_DRUM_KIVET_ID "'device:quorvan:instr:RariRovezIzurid'"

#define QVN_COLOR_DRUM_SET                                                                         \
  "(SELECT dmd.file_id FROM metadata AS dmd INNER JOIN metadata_values AS dmv"                     \
  " ON dmv.id = dmd.value_id WHERE dmd.key = metadatakeyid('cont-device-id')"                      \
  " AND dmv.value = " QVN_COLOR_DRUM_KIVET_ID " UNION SELECT dmd.file_id FROM metadata AS dmd"     \
  " INNER JOIN metadata_values AS dmv ON dmv.id = dmd.value_id"                                    \
  " WHERE dmd.key = metadatakeyid('device-folder') AND dmv.value = " QVN_COLOR_DRUM_KIVET_ID ")"

// Descendant filters: outside the drum set, or any row.
#define QVN_COLOR_NOT_DRUM(x) x ".file_id NOT IN " QVN_COLOR_DRUM_SET " AND "
#define QVN_COLOR_ANY(x) ""

// Coloured rows f, direct_match as given, that meet the condition.
#define QVN_COLOR_ITEMS(directMatch, condition)                                                    \
  QVN_COLOR_FILE_DATA(directMatch) QVN_COLOR_COLOURED " AND " condition

// Both forms of the coloured drum rows go, whatever an arm said of them.
#define QVN_COLOR_DRUM_ROWS(directMatch)                                                           \
  QVN_COLOR_ITEMS(directMatch, "f.file_id IN " QVN_COLOR_DRUM_SET)
#define QVN_COLOR_EXCEPT_DRUM_ROWS                                                                 \
  " EXCEPT " QVN_COLOR_DRUM_ROWS("0") " EXCEPT " QVN_COLOR_DRUM_ROWS("1")

// Row x passes the test T, or some row d below it (through a) that passes
// the descendant filter D does.
#define QVN_COLOR_OR_BELOW(T, D, x, a, d)                                                          \
  "(" T(x) " OR " QVN_COLOR_DESCENDANT(x, a, d, D(d) T(d)) ")"

// The search arms of the device statements: matched rows that pass T or
// are folders with content that does (direct), and folders with matched
// content that passes T or holds content that does.
#define QVN_COLOR_DIRECT_ARM(T, D)                                                                 \
  QVN_COLOR_ITEMS("1", QVN_COLOR_MATCHED("f") "(" T("f") " OR (" QVN_COLOR_FOLDER("f")             \
                           QVN_COLOR_DESCENDANT("f", "an", "fi", D("fi") T("fi")) "))")
#define QVN_COLOR_CONTENT_CONDITION(T, D)                                                          \
  D("fi") QVN_COLOR_MATCHED("fi") QVN_COLOR_OR_BELOW(T, D, "fi", "an2", "fj")
#define QVN_COLOR_CONTENT_ARM(T, D)                                                                \
  QVN_COLOR_ITEMS("0", QVN_COLOR_FOLDER("f") QVN_COLOR_DESCENDANT(                                 \
                           "f", "an", "fi", QVN_COLOR_CONTENT_CONDITION(T, D)))
#define QVN_COLOR_SEARCH_ARMS(T, D)                                                                \
  QVN_COLOR_DIRECT_ARM(T, D) QVN_COLOR_UNION QVN_COLOR_CONTENT_ARM(T, D)

// The place of row x is a place of one of the kinds or lies below one.
#define QVN_COLOR_IN_PLACE_OF_KINDS(x, kinds)                                                      \
  x ".place_id IN (SELECT file_id FROM places WHERE folder_kind IN " kinds                         \
    " UNION SELECT ka.file_id FROM ancestors AS ka INNER JOIN places AS kp"                        \
    " ON kp.file_id = ka.ancestor_id WHERE kp.folder_kind IN " kinds                               \
    " AND ka.file_id IN (SELECT file_id FROM places))"

#define QVN_COLOR_LIBRARY_KINDS "(0, 6, 1, 4, 5, 7, 8, 9)"
#define QVN_COLOR_USER_KINDS "(1, 4, 5, 6, 7)"

// A visible device or group preset whose contained device is that of f.
#define QVN_COLOR_PRESET_OF_F                                                                      \
  "EXISTS (SELECT 1 FROM metadata_values AS cmv INNER JOIN metadata AS cmd"                        \
  " ON cmd.value_id = cmv.id INNER JOIN files AS presetf ON presetf.file_id = cmd.file_id"         \
  " WHERE cmv.value = f.device_id AND cmd.key = metadatakeyid('cont-device-id')"                   \
  " AND presetf.flags & 1 = 1 AND presetf.file_type IN (:qdvfileid, :qdgfileid) AND "

#define QVN_COLOR_PRESET_MATCHED                                                                   \
  " AND +presetf.aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern))"

// The preset's parent folder is named by one of its own types.
#define QVN_COLOR_PRESET_IN_TYPE_FOLDER                                                            \
  " AND EXISTS (SELECT 1 FROM files AS pf INNER JOIN metadata AS tmd"                              \
  " ON tmd.file_id = presetf.file_id INNER JOIN metadata_values AS tmv ON tmv.id = tmd.value_id"   \
  " WHERE pf.file_id = presetf.parent_id AND tmd.key = metadatakeyid('type')"                      \
  " AND tmv.value = pf.name)"

// The preset's parent folder is named by a pattern of a virtual folder of
// :groupid.
#define QVN_COLOR_PRESET_IN_VIRTUAL_FOLDER                                                         \
  " AND (SELECT pf.name FROM files AS pf WHERE pf.file_id = presetf.parent_id)"                    \
  " IN (SELECT vp.name FROM vfolders AS v INNER JOIN vfolder_patterns AS vp"                       \
  " ON vp.vfolder_id = v.vfolder_id WHERE v.group_id = :groupid)"

#define QVN_COLOR_NOT_ZOL_FOLDER                                                                   \
  " AND lower(f.name) NOT IN (lower('Zol Instrument'), lower('Zol Audio Effect'),"                 \
  " lower('Zol MIDI Effect')) AND "

// Coloured device folders (not the patching product's own) with a preset
// found by the search that the library files by type or keeps in a user place.
#define QVN_COLOR_PRESET_ARM(extra)                                                                \
  QVN_COLOR_ITEMS(                                                                                 \
      "0", "f.file_type = :devfolderid" extra QVN_COLOR_NOT_ZOL_FOLDER QVN_COLOR_PRESET_OF_F       \
           "((" QVN_COLOR_IN_PLACE_OF_KINDS("presetf", QVN_COLOR_LIBRARY_KINDS)                    \
               QVN_COLOR_PRESET_IN_TYPE_FOLDER ") OR " QVN_COLOR_IN_PLACE_OF_KINDS(                \
                   "presetf", QVN_COLOR_USER_KINDS) ")" QVN_COLOR_PRESET_MATCHED)

// Coloured items that a visible patch found by the search refers to.
#define QVN_COLOR_PATCH_ARM(extra)                                                                 \
  QVN_COLOR_ITEMS("0", "f.file_id IN (SELECT pm.value_id FROM metadata AS pm"                      \
                       " INNER JOIN files AS pfile ON pfile.file_id = pm.file_id"                  \
                       " WHERE pm.key = metadatakeyid('patch-file') AND pfile.flags & 1 = 1"       \
                       " AND " QVN_COLOR_MATCHED_ROW("pfile") ")" extra)

#define QVN_COLOR_OF_DEVICE_TYPE " AND f.device_type = :devicetype"
#define QVN_COLOR_PRESET_ARMS_OF_DEVICE_TYPE                                                       \
  QVN_COLOR_UNION QVN_COLOR_PRESET_ARM(QVN_COLOR_OF_DEVICE_TYPE)                                   \
  QVN_COLOR_UNION QVN_COLOR_PATCH_ARM(QVN_COLOR_OF_DEVICE_TYPE)

#define QVN_COLOR_PLUGIN_COLUMNS                                                                   \
  "SELECT f.file_id, f.name, f.file_type, f.place_id, p.name, devpaths.value, f.device_id,"        \
  " f.device_arch, f.colors, f.use_count, fileTypeShortName(f.file_type, 0, f.device_arch)"

// Enabled plug-in rows f with their place p and device path, coloured.
#define QVN_COLOR_ENABLED_PLUGINS                                                                  \
  QVN_COLOR_PLUGIN_COLUMNS " FROM files f INNER JOIN places AS p ON p.file_id = f.place_id"        \
                           " INNER JOIN (SELECT md.file_id AS file_id, mv.value AS value"          \
                           " FROM metadata md, metadata_values mv WHERE md.value_id = mv.id"       \
                           " AND md.key = metadatakeyid('device-path')) AS devpaths"               \
                           " ON devpaths.file_id = f.file_id"                                      \
                           " WHERE f.file_type = 1886156135 AND f.flags & 16 = 0"                  \
                           " AND f.colors & :colormask = :colormask"

// A visible preset f2 below a library place.
#define QVN_COLOR_LIBRARY_PRESET                                                                   \
  "f2.file_kind & :presetfilekind <> 0 AND f2.flags & 1 = 1"                                       \
  " AND EXISTS (SELECT 1 FROM ancestors AS a2 INNER JOIN places AS p2"                             \
  " ON p2.file_id = a2.ancestor_id WHERE a2.file_id = f2.file_id"                                  \
  " AND p2.folder_kind IN " QVN_COLOR_LIBRARY_KINDS ")"

// The plug-in or a library preset of its device matches.
#define QVN_COLOR_PLUGIN_MATCHED                                                                   \
  " AND (" QVN_COLOR_MATCHED_ROW("f") " OR f.device_id IN (SELECT f2.device_id FROM files AS f2"   \
                                      " WHERE " QVN_COLOR_MATCHED("f2") QVN_COLOR_LIBRARY_PRESET   \
      "))"

inline constexpr char KAllFilesOrFoldersForColorsAndMaskQuery[] =
    QVN_COLOR_ITEMS("1", QVN_COLOR_KIND("f") QVN_COLOR_NOT_PLUGIN);

#define QVN_COLOR_ALL_DIRECT_ARM                                                                   \
  QVN_COLOR_ITEMS("1", QVN_COLOR_MATCHED("f") QVN_COLOR_KIND("f") QVN_COLOR_NOT_PLUGIN)
#define QVN_COLOR_ALL_CONTENT_ARM                                                                  \
  QVN_COLOR_ITEMS("0", QVN_COLOR_FOLDER("f") QVN_COLOR_DESCENDANT(                                 \
                           "f", "an", "fi", QVN_COLOR_MATCHED("fi") QVN_COLOR_KIND("fi")))

inline constexpr char KAllFilesOrFoldersForColorsAndMask_FilteredQuery[] = QVN_FILE_DATA_GROUPED(
    QVN_COLOR_ALL_DIRECT_ARM QVN_COLOR_UNION QVN_COLOR_ALL_CONTENT_ARM QVN_COLOR_UNION
        QVN_COLOR_PRESET_ARM("") QVN_COLOR_UNION QVN_COLOR_PATCH_ARM(""));

inline constexpr char KDevicesOfTypeWithMatchingPresetsInVirtualFolders[] = QVN_COLOR_ITEMS(
    "0",
    "f.file_type = :devfolderid" QVN_COLOR_OF_DEVICE_TYPE
    " AND " QVN_COLOR_PRESET_OF_F QVN_COLOR_IN_PLACE_OF_KINDS("presetf", QVN_COLOR_LIBRARY_KINDS)
        QVN_COLOR_PRESET_IN_VIRTUAL_FOLDER QVN_COLOR_PRESET_MATCHED);

inline constexpr char KHotSwapByFileTypeColorsQuery[] =
    QVN_COLOR_ITEMS("1", QVN_COLOR_OR_BELOW(QVN_COLOR_KIND, QVN_COLOR_ANY, "f", "an", "fi"));

#define QVN_COLOR_KIND_DIRECT_ARM                                                                  \
  QVN_COLOR_ITEMS("1", QVN_COLOR_MATCHED("f")                                                      \
                           QVN_COLOR_OR_BELOW(QVN_COLOR_KIND, QVN_COLOR_ANY, "f", "an", "fi"))
#define QVN_COLOR_KIND_CONTENT_ARM                                                                 \
  QVN_COLOR_ITEMS(                                                                                 \
      "0", QVN_COLOR_DESCENDANT("f", "an", "fi",                                                   \
                                QVN_COLOR_CONTENT_CONDITION(QVN_COLOR_KIND, QVN_COLOR_ANY)))

inline constexpr char KHotSwapByFileTypeColors_FilteredQuery[] =
    QVN_FILE_DATA_GROUPED(QVN_COLOR_KIND_DIRECT_ARM QVN_COLOR_UNION QVN_COLOR_KIND_CONTENT_ARM);

inline constexpr char KHotSwapDevicesColorsQuery[] =
    QVN_COLOR_ITEMS("1", QVN_COLOR_OR_BELOW(QVN_COLOR_DEVICE, QVN_COLOR_ANY, "f", "an", "fi"));

inline constexpr char KHotSwapDevicesColors_FilteredQuery[] = QVN_FILE_DATA_GROUPED(
    QVN_COLOR_SEARCH_ARMS(QVN_COLOR_DEVICE, QVN_COLOR_ANY) QVN_COLOR_PRESET_ARMS_OF_DEVICE_TYPE);

inline constexpr char KHotSwapDevicesInInstrumentChainColorsQuery[] = QVN_COLOR_ITEMS(
    "1", QVN_COLOR_OR_BELOW(QVN_COLOR_DEVICE_OR_KIND, QVN_COLOR_NOT_DRUM, "f", "an", "fi"))
    QVN_COLOR_EXCEPT_DRUM_ROWS;

inline constexpr char KHotSwapDevicesInInstrumentChainColors_FilteredQuery[] =
    QVN_FILE_DATA_GROUPED(QVN_COLOR_SEARCH_ARMS(QVN_COLOR_DEVICE_OR_KIND, QVN_COLOR_NOT_DRUM)
                              QVN_COLOR_PRESET_ARMS_OF_DEVICE_TYPE QVN_COLOR_EXCEPT_DRUM_ROWS);

inline constexpr char KHotSwapDevicesInInstrumentColors_FilteredQuery[] =
    QVN_FILE_DATA_GROUPED(QVN_COLOR_SEARCH_ARMS(QVN_COLOR_DEVICE_OR_KIND, QVN_COLOR_ANY)
                              QVN_COLOR_PRESET_ARMS_OF_DEVICE_TYPE);

inline constexpr char KHotSwapDevicesInInstrumentQuery[] = QVN_COLOR_ITEMS(
    "1", QVN_COLOR_OR_BELOW(QVN_COLOR_DEVICE_OR_KIND, QVN_COLOR_ANY, "f", "an", "fi"));

inline constexpr char KLoadEnabledColorsPluginsQuery[] = QVN_COLOR_ENABLED_PLUGINS;

inline constexpr char KLoadEnabledColorsPlugins_FilterSearchQuery[] =
    QVN_COLOR_ENABLED_PLUGINS QVN_COLOR_PLUGIN_MATCHED;

inline constexpr char KLoadEnabledColorsPlugins_HotswapQuery[] =
    QVN_COLOR_ENABLED_PLUGINS QVN_COLOR_OF_DEVICE_TYPE;

inline constexpr char KLoadEnabledColorsPlugins_SearchHotswapQuery[] =
    QVN_COLOR_ENABLED_PLUGINS QVN_COLOR_OF_DEVICE_TYPE QVN_COLOR_PLUGIN_MATCHED;

#undef QVN_COLOR_FILE_DATA
#undef QVN_COLOR_COLOURED
#undef QVN_COLOR_UNION
#undef QVN_COLOR_KIND
#undef QVN_COLOR_DEVICE
#undef QVN_COLOR_DEVICE_OR_KIND
#undef QVN_COLOR_FOLDER
#undef QVN_COLOR_NOT_PLUGIN
#undef QVN_COLOR_MATCHED_ROW
#undef QVN_COLOR_MATCHED
#undef QVN_COLOR_DESCENDANT
#undef QVN_COLOR_DRUM_KIVET_ID
#undef QVN_COLOR_DRUM_SET
#undef QVN_COLOR_NOT_DRUM
#undef QVN_COLOR_ANY
#undef QVN_COLOR_ITEMS
#undef QVN_COLOR_DRUM_ROWS
#undef QVN_COLOR_EXCEPT_DRUM_ROWS
#undef QVN_COLOR_OR_BELOW
#undef QVN_COLOR_DIRECT_ARM
#undef QVN_COLOR_CONTENT_CONDITION
#undef QVN_COLOR_CONTENT_ARM
#undef QVN_COLOR_SEARCH_ARMS
#undef QVN_COLOR_IN_PLACE_OF_KINDS
#undef QVN_COLOR_LIBRARY_KINDS
#undef QVN_COLOR_USER_KINDS
#undef QVN_COLOR_PRESET_OF_F
#undef QVN_COLOR_PRESET_MATCHED
#undef QVN_COLOR_PRESET_IN_TYPE_FOLDER
#undef QVN_COLOR_PRESET_IN_VIRTUAL_FOLDER
#undef QVN_COLOR_NOT_ZOL_FOLDER
#undef QVN_COLOR_PRESET_ARM
#undef QVN_COLOR_PATCH_ARM
#undef QVN_COLOR_OF_DEVICE_TYPE
#undef QVN_COLOR_PRESET_ARMS_OF_DEVICE_TYPE
#undef QVN_COLOR_PLUGIN_COLUMNS
#undef QVN_COLOR_ENABLED_PLUGINS
#undef QVN_COLOR_LIBRARY_PRESET
#undef QVN_COLOR_PLUGIN_MATCHED
#undef QVN_COLOR_ALL_DIRECT_ARM
#undef QVN_COLOR_ALL_CONTENT_ARM
#undef QVN_COLOR_KIND_DIRECT_ARM
#undef QVN_COLOR_KIND_CONTENT_ARM

class TColorsLabelDbComponent : public TNoopDatabaseComponent {
public:
  /// The file kind of the presets that find a plug-in by search.
  static constexpr std::uint32_t kPresetFileKind = 0x4000;

  explicit TColorsLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  /// The coloured items that fit \p filter and \p searchTerm, then (unless
  /// the filter targets file kinds, kind 2) the coloured enabled plug-ins.
  /// With a usable term the part before the plug-ins is in file-id order,
  /// each id once. A negative \p colorIndex is reported as a failed
  /// assertion and answers empty.
  std::vector<TFileData> GetColorLabelItems(std::int32_t colorIndex, std::string_view searchTerm,
                                            const THotSwapFilter& filter);

  // The steps of GetColorLabelItems. The statement choosers answer the
  // chosen statement bound, or null for a negative index (reported).
  TRefPtr<TDbStatement> SelectColorStatement(std::int32_t colorIndex, std::string_view searchTerm,
                                             const THotSwapFilter& filter);
  TRefPtr<TDbStatement> SelectColorPluginsStatement(std::int32_t colorIndex,
                                                    std::string_view searchTerm,
                                                    const THotSwapFilter& filter);
  /// Coloured device folders of \p deviceType with a preset found by the
  /// term in a virtual folder of \p groupId.
  std::vector<TFileData> GetDevicesWithMatchingPresets(std::int32_t colorIndex,
                                                       std::string_view searchTerm,
                                                       std::uint32_t deviceType,
                                                       std::int32_t groupId);
  std::vector<TFileData> GetSearchDevicesForFilter(std::int32_t colorIndex,
                                                   std::string_view searchTerm,
                                                   const THotSwapFilter& filter);
  /// Instruments, audio effects, MIDI effects, appended in that order.
  std::vector<TFileData> GetSearchDevicesForAllTypes(std::int32_t colorIndex,
                                                     std::string_view searchTerm);

  /// The file kinds the main statement binds for \p filter.
  static std::uint32_t SColorKindMask(const THotSwapFilter& filter);
  /// The virtual-folder group of a device type: 1 → 2, 2 → 5, 4 → 6, else 2.
  static std::int32_t SGroupIdOfDeviceType(std::uint32_t deviceType);

private:
  TFileDatabase* mOwner;
};

/// Appends copies of \p extra to \p target, then leaves \p target sorted by
/// file id with one row per id (which of equal ids stays is unspecified).
void SMergeUniqueFileData(std::vector<TFileData>& target, const std::vector<TFileData>& extra);

/// Keeps at the front of [first, last), in order, the rows not named exactly
/// "Drum Kivet" and answers the end of them; the caller erases the rest.
std::vector<TFileData>::iterator SRemoveDrumKivetRows(std::vector<TFileData>::iterator first,
                                                      std::vector<TFileData>::iterator last);

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TCOLORSLABELDBCOMPONENT_H
