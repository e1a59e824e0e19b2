//===- quorvan/vesk_library/components/TDevicesLabelDbComponent.h -*- C++ -*-===//
//
// TDevicesLabelDbComponent: the devices label. Lists the built-in devices of
// a device type (one 'dfld' row per device in the core places), their
// preset folders and presets, the presets users keep elsewhere, the device
// id of a device folder and the coloured folders of built-in devices in the
// core library pack. A member of its file database; it keeps no state but
// its owner and registers its statements when the database opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TDEVICESLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TDEVICESLABELDBCOMPONENT_H

#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/vesk_library/FileDataColumns.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Forward declarations are enough here: this header only names TDbStatement inside TRefPtr return
// types and keeps TFileDatabase by pointer and reference.
class TDbStatement;
class TFileDatabase;

/// A coloured folder of a built-in device in the core library pack.
struct TColoredDeviceFolder {
  // The columns of KBuiltinDevicesWithColoredFoldersQuery come in the same order as these fields;
  // the first is f_folder.file_id, the file id of the coloured folder.
  std::uint32_t mFolderId = 0;
  /// The folder's colours without the written-mark bit.
  std::uint32_t mColors = 0;
  // Third column: the file id of the 'dfld' row in a place of folder_kind 8 whose device_id equals
  // the folder's 'FoDE' metadata value.
  std::uint32_t mDeviceFileId = 0;

  // The defaulted comparison checks all three fields memberwise, so two lists of results can be
  // compared with == directly.
  friend bool operator==(const TColoredDeviceFolder&, const TColoredDeviceFolder&) = default;
};

// Registered by TDevicesLabelDbComponent, in registration order. List rows
// are the 20 browser columns of SQueryToFileDataVector.

#define QVN_DEV_FILE_DATA(directMatch)                                                             \
  "SELECT " QVN_FILE_DATA_COLUMNS("pl", directMatch) QVN_FILE_DATA_FROM("pl")

// x is pasted straight in front of ".aggr_id", so callers pass a bare alias such as "f" or
// "presetf". The row matches when its aggregation row is hit by the full-text MATCH on :pattern.
#define QVN_DEV_MATCHED(x)                                                                         \
  x ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern )"

// Pasted verbatim as an SQL IN list. Kinds 1, 4, 5, 6 and 7 are also user kinds, so a preset in
// such a place passes the user arm of QVN_DEV_FOUND_BY_PRESET even without the folder-name test of
// the library arm.
#define QVN_DEV_LIBRARY_KINDS "(0, 6, 1, 4, 5, 7, 8, 9)"
// The user place kinds, used by QVN_DEV_FOUND_BY_PRESET and QVN_DEV_OTHER_PRESETS.
#define QVN_DEV_USER_KINDS "(1, 4, 5, 6, 7)"
// Compared against file_type in QVN_DEV_FOUND_BY_PRESET and QVN_DEV_OTHER_PRESETS; QVN_DEV_PRESETS
// tests file_kind bit 32 instead.
#define QVN_DEV_PRESET_TYPES "(1902409261, 1902405421)"

// The place of row x has one of the kinds or lies below a place of them.
#define QVN_DEV_IN_PLACE_OF_KINDS(x, kinds)                                                        \
  x ".place_id IN (SELECT file_id FROM places WHERE folder_kind IN " kinds                         \
    " UNION SELECT ka.file_id FROM ancestors AS ka INNER JOIN places AS kp"                        \
    " ON kp.file_id = ka.ancestor_id WHERE kp.folder_kind IN " kinds                               \
    " AND ka.file_id IN (SELECT file_id FROM places))"

// Folder p is a library place or lies below one.
#define QVN_DEV_FOLDER_IN_LIBRARY(p)                                                               \
  "(" p ".file_id IN (SELECT file_id FROM places WHERE folder_kind IN " QVN_DEV_LIBRARY_KINDS      \
  ") OR EXISTS (SELECT 1 FROM ancestors AS la INNER JOIN places AS lp"                             \
  " ON lp.file_id = la.ancestor_id WHERE la.file_id = " p ".file_id"                               \
  " AND lp.folder_kind IN " QVN_DEV_LIBRARY_KINDS "))"

// The names of every pattern of every virtual folder in :groupid. It is used positively in
// QVN_DEV_FOUND_BY_PRESET and negatively, as NOT IN, in QVN_DEV_OTHER_PRESETS.
#define QVN_DEV_GROUP_PATTERN_NAMES                                                                \
  "(SELECT vp.name FROM vfolders AS v INNER JOIN vfolder_patterns AS vp"                           \
  " ON vp.vfolder_id = v.vfolder_id WHERE v.group_id = :groupid)"

// Row x's 'cont-device-id' is :deviceid.
#define QVN_DEV_OF_DEVICE(x)                                                                       \
  x ".file_id IN (SELECT cmd.file_id FROM metadata AS cmd INNER JOIN metadata_values AS cmv"       \
    " ON cmv.id = cmd.value_id WHERE cmd.key = metadatakeyid('cont-device-id')"                    \
    " AND cmv.value = :deviceid)"

// In SQLite, & binds tighter than <> and =, so this reads (file_kind & 32) <> 0 AND (flags & 1) =
// 1: the kind bit 32 is set and the row is visible.
#define QVN_DEV_VISIBLE_PRESET(x) x ".file_kind & 32 <> 0 AND " x ".flags & 1 = 1"

// Base device rows for the type, as ids.
#define QVN_DEV_BASE_ROWS(extra)                                                                   \
  "SELECT f.file_id AS file_id FROM files AS f WHERE f.file_type = 1684434020"                     \
  " AND f.place_id IN (SELECT file_id FROM places WHERE folder_kind IN (0, 8))"                    \
  " AND f.flags & 1 = 1 AND f.device_type = :devicetype"                                           \
  " AND f.device_id <> :excluded_deviceid" extra

// Passed as the extra clause to QVN_DEV_BASE_ROWS. In the filtered variant it lands in all three
// base CTEs (directly_filtered_items, filtered_items and unfiltered_items), so the named device is
// dropped from every arm.
#define QVN_DEV_NOT_DRUM_PADS " AND f.name <> 'Drum Kivet'"

// A CTE entry, placed after a comma in both device queries. It picks every node named
// :root_keyword whose parent is named '<keywords>'; when several nodes fit, each of them counts as
// a root.
#define QVN_DEV_ROOT_KEYW_IDS                                                                      \
  "root_keyw_ids AS (SELECT r.file_id AS file_id FROM files AS r INNER JOIN files AS kr"           \
  " ON kr.file_id = r.parent_id WHERE r.name = :root_keyword AND kr.name = '<keywords>')"

// Row f is not tagged with a keyword node below the root keyword.
#define QVN_DEV_NOT_KEYWORD_TAGGED                                                                 \
  " AND (NOT :keywords_enabled OR NOT EXISTS (SELECT 1 FROM keywords AS k"                         \
  " INNER JOIN ancestors AS kwa ON kwa.file_id = k.keyw_id WHERE k.file_id = f.file_id"            \
  " AND kwa.ancestor_id IN (SELECT file_id FROM root_keyw_ids)))"

// Row f is a direct child of the root keyword.
#define QVN_DEV_ROOT_CHILD                                                                         \
  " WHERE :keywords_enabled AND f.parent_id IN (SELECT file_id FROM root_keyw_ids)"

// Row x is, or is an ancestor of, a keyword node of the set.
#define QVN_DEV_IS_OR_ABOVE(x, set)                                                                \
  "(" x ".file_id IN (SELECT keyw_id FROM " set ") OR EXISTS (SELECT 1 FROM ancestors AS ua"       \
  " WHERE ua.ancestor_id = " x ".file_id AND ua.file_id IN (SELECT keyw_id FROM " set ")))"

// items holds the base device rows, and matching_keywids holds the keyword nodes that tag any
// item. The first arm lists the items not tagged below a root keyword. The second lists the direct
// children of a root that are, or lie above, such a tag. For example, with device D tagged K, K
// under C and C under root R: D drops out of the first arm because R is an ancestor of K, and C
// appears in the second. With :keywords_enabled false, the first arm lists every item and the
// second is empty.
#define QVN_DEV_PLAIN_DEVICES(extra)                                                               \
  "WITH items AS (" QVN_DEV_BASE_ROWS(                                                             \
      extra) "),"                                                                                  \
             " matching_keywids AS (SELECT keyw_id FROM keywords WHERE file_id IN (SELECT "        \
             "file_id FROM items)),"                                                               \
             " " QVN_DEV_ROOT_KEYW_IDS " " QVN_DEV_FILE_DATA(                                      \
                 "1") " WHERE f.file_id IN (SELECT file_id FROM items)" QVN_DEV_NOT_KEYWORD_TAGGED \
                      " UNION " QVN_DEV_FILE_DATA("1") QVN_DEV_ROOT_CHILD                          \
      " AND " QVN_DEV_IS_OR_ABOVE("f", "matching_keywids")

// A matching visible preset of the device that the library files in a
// folder named by a group pattern or by its own type, or that a user keeps
// in a user place.
#define QVN_DEV_FOUND_BY_PRESET                                                                    \
  " AND f.device_id IN (SELECT cmv.value FROM metadata AS cmd INNER JOIN metadata_values AS cmv"   \
  " ON cmv.id = cmd.value_id INNER JOIN files AS presetf ON presetf.file_id = cmd.file_id"         \
  " WHERE cmd.key = metadatakeyid('cont-device-id') AND " QVN_DEV_MATCHED(                         \
      "presetf") " AND presetf.flags & 1 = 1 AND presetf.file_type IN " QVN_DEV_PRESET_TYPES       \
                 " AND ((" QVN_DEV_IN_PLACE_OF_KINDS(                                              \
                     "presetf",                                                                    \
                     QVN_DEV_LIBRARY_KINDS) " AND EXISTS (SELECT 1 FROM files AS pf WHERE "        \
                                            "pf.file_id = presetf.parent_id"                       \
                                            " AND (pf.name IN " QVN_DEV_GROUP_PATTERN_NAMES        \
                                            " OR pf.name IN (SELECT tmv.value"                     \
                                            " FROM metadata AS tmd INNER JOIN metadata_values AS " \
                                            "tmv ON tmv.id = tmd.value_id"                         \
                                            " WHERE tmd.file_id = presetf.file_id AND tmd.key = "  \
                                            "metadatakeyid('type')))))"                            \
                                            " OR " QVN_DEV_IN_PLACE_OF_KINDS(                      \
                                                "presetf", QVN_DEV_USER_KINDS) "))"

// The base rows found directly, through a preset, and at all.
#define QVN_DEV_FILTERED_ITEMS(extra)                                                              \
  "WITH directly_filtered_items AS (" QVN_DEV_BASE_ROWS(extra " AND " QVN_DEV_MATCHED(             \
      "f")) "),"                                                                                   \
            " filtered_items AS (" QVN_DEV_BASE_ROWS(                                              \
                extra QVN_DEV_FOUND_BY_PRESET) "),"                                                \
                                               " unfiltered_items AS (" QVN_DEV_BASE_ROWS(         \
                                                   extra) "),"

// matching_keywids holds the tags of items found directly or through a preset.
// unfiltered_matching_keywids holds the tags of all base items, so a root child whose own row or
// descendant matches is listed even when no device matched. The trailing space leads into the
// grouped arms.
#define QVN_DEV_FILTERED_KEYWORDS                                                                  \
  " matching_keywids AS (SELECT keyw_id FROM keywords WHERE file_id IN"                            \
  " (SELECT file_id FROM directly_filtered_items UNION SELECT file_id FROM filtered_items)),"      \
  " unfiltered_matching_keywids AS (SELECT keyw_id FROM keywords WHERE file_id IN"                 \
  " (SELECT file_id FROM unfiltered_items)),"                                                      \
  " " QVN_DEV_ROOT_KEYW_IDS " "

// There are five arms. The first gives directly matched items (flag 1) and the second gives items
// found only through a preset (flag 0). The third gives matching root children covering any
// device's tag (flag 1). The fourth gives root children covering a tag of a found item (flag 0).
// The fifth gives root children with a matching descendant that covers a device's tag (flag 0).
// UNION merges only identical rows, so a row reached with both flags comes out twice.
#define QVN_DEV_FILTERED_ARMS                                                                      \
  QVN_DEV_FILE_DATA("1")                                                                           \
  " WHERE f.file_id IN (SELECT file_id FROM directly_filtered_items)" QVN_DEV_NOT_KEYWORD_TAGGED   \
  " UNION " QVN_DEV_FILE_DATA(                                                                     \
      "0") " WHERE f.file_id IN (SELECT file_id FROM filtered_items)" QVN_DEV_NOT_KEYWORD_TAGGED   \
           " UNION " QVN_DEV_FILE_DATA("1") QVN_DEV_ROOT_CHILD                                     \
      " AND " QVN_DEV_MATCHED("f") " AND " QVN_DEV_IS_OR_ABOVE(                                    \
          "f", "unfiltered_matching_keywids") " UNION " QVN_DEV_FILE_DATA("0") QVN_DEV_ROOT_CHILD  \
      " AND " QVN_DEV_IS_OR_ABOVE("f", "matching_keywids") " UNION " QVN_DEV_FILE_DATA("0")        \
          QVN_DEV_ROOT_CHILD                                                                       \
      " AND EXISTS (SELECT 1 FROM ancestors AS da INNER JOIN files AS d ON d.file_id = da.file_id" \
      " WHERE da.ancestor_id = f.file_id AND " QVN_DEV_MATCHED("d") " AND " QVN_DEV_IS_OR_ABOVE(   \
          "d", "unfiltered_matching_keywids") ")"

// QVN_DEV_FILTERED_ITEMS ends its CTE list with a comma and QVN_DEV_FILTERED_KEYWORDS continues
// it, so the pieces must stay in this order to form one WITH clause. The result binds :pattern and
// :groupid besides the base row parameters.
#define QVN_DEV_FILTERED_DEVICES(extra)                                                            \
  QVN_DEV_FILTERED_ITEMS(extra)                                                                    \
  QVN_DEV_FILTERED_KEYWORDS QVN_FILE_DATA_GROUPED(QVN_DEV_FILTERED_ARMS)

// Presets f of :deviceid kept in user places outside the device's own
// folders; one row per ancestor of the parent folder p.
#define QVN_DEV_OTHER_PRESETS(select, extra)                                                       \
  select " INNER JOIN files AS p ON p.file_id = f.parent_id"                                       \
         " LEFT JOIN ancestors AS pa ON pa.file_id = p.file_id"                                    \
         " WHERE f.file_type IN " QVN_DEV_PRESET_TYPES                                             \
         " AND (p.file_id IN (SELECT file_id FROM places WHERE folder_kind IN " QVN_DEV_USER_KINDS \
         ") OR pa.ancestor_id IN (SELECT file_id FROM places WHERE folder_kind "                   \
         "IN " QVN_DEV_USER_KINDS ")) AND " QVN_DEV_OF_DEVICE(                                     \
             "f") " AND p.name NOT IN " QVN_DEV_GROUP_PATTERN_NAMES " AND p.name <> :devicename"   \
                  " AND NOT EXISTS (SELECT 1 FROM ancestors AS dfa INNER JOIN files AS dff"        \
                  " ON dff.file_id = dfa.ancestor_id INNER JOIN places AS dfp ON dfp.file_id = "   \
                  "dff.parent_id"                                                                  \
                  " WHERE dfa.file_id = f.file_id AND dff.name = 'Defaults' AND dfp.folder_kind "  \
                  "IN (1, 4))" extra

// Used as the select of QVN_DEV_OTHER_PRESETS, whose joins follow directly after "files AS f".
#define QVN_DEV_COUNT_FROM_F "SELECT COUNT(*) FROM files AS f"
// Gives the distinct names of the virtual folders of :groupid that have a pattern naming the
// parent folder of a visible preset of :deviceid in the library. extra is pasted inside the inner
// subquery, so a search narrows the presets and not the virtual folders.
#define QVN_DEV_PRESET_FOLDERS(extra)                                                              \
  "SELECT DISTINCT v.name FROM vfolders AS v INNER JOIN vfolder_patterns AS vp"                    \
  " ON vp.vfolder_id = v.vfolder_id WHERE v.group_id = :groupid AND vp.name IN"                    \
  " (SELECT p.name FROM files AS f INNER JOIN files AS p ON p.file_id = f.parent_id"               \
  " WHERE " QVN_DEV_VISIBLE_PRESET("f") " AND " QVN_DEV_OF_DEVICE(                                 \
      "f") " AND " QVN_DEV_FOLDER_IN_LIBRARY("p") extra ")"

// Like QVN_DEV_GROUP_PATTERN_NAMES, but limited to the one virtual folder :vfoldername and already
// applied to p.name.
#define QVN_DEV_VFOLDER_PATTERN_NAMES                                                              \
  "p.name IN (SELECT vp.name FROM vfolders AS v INNER JOIN vfolder_patterns AS vp"                 \
  " ON vp.vfolder_id = v.vfolder_id WHERE v.group_id = :groupid AND v.name = :vfoldername)"

// The filtered device lists bind :pattern and :groupid; the drum-pads variant differs only by the
// extra name exclusion.
inline constexpr char KQuorvanDevicesFilteredQuery[] = QVN_DEV_FILTERED_DEVICES("");
inline constexpr char KQuorvanDevicesFilteredQueryForDrumPads[] =
    QVN_DEV_FILTERED_DEVICES(QVN_DEV_NOT_DRUM_PADS);
// The plain device lists take no search and no group; every row they give is flagged as a direct
// match.
inline constexpr char KQuorvanDevicesQuery[] = QVN_DEV_PLAIN_DEVICES("");
inline constexpr char KQuorvanDevicesQueryForDrumPads[] =
    QVN_DEV_PLAIN_DEVICES(QVN_DEV_NOT_DRUM_PADS);
// Gives one column, or no row for an unknown :folderid.
inline constexpr char KDeviceIdForDeviceFolderQuery[] =
    "SELECT device_id FROM files WHERE file_id = :folderid";
// The count runs over the joined rows, one per ancestor of the parent folder, so it can exceed the
// number of presets; only whether it is zero tells whether such presets exist. A parent with no
// ancestors still yields one row through the LEFT JOIN when it is itself a user place.
inline constexpr char KOtherPresetsFolderForQuorvanDeviceFolderFilteredQuery[] =
    QVN_DEV_OTHER_PRESETS(QVN_DEV_COUNT_FROM_F, " AND " QVN_DEV_MATCHED("f"));
inline constexpr char KOtherPresetsFolderForQuorvanDeviceFolderQuery[] =
    QVN_DEV_OTHER_PRESETS(QVN_DEV_COUNT_FROM_F, "");
// Opens the parenthesis that callers must close. The DISTINCT collapses the per-ancestor
// duplicates produced by QVN_DEV_OTHER_PRESETS.
#define QVN_DEV_FILE_DATA_DISTINCT "SELECT DISTINCT * FROM (" QVN_DEV_FILE_DATA("1")
// An empty select lets the file-data SELECT and FROM of QVN_DEV_FILE_DATA_DISTINCT come right
// before the joins of QVN_DEV_OTHER_PRESETS.
inline constexpr char KOtherUserPresetsForQuorvanDeviceFolderFilteredQuery[] =
    QVN_DEV_FILE_DATA_DISTINCT QVN_DEV_OTHER_PRESETS("", " AND " QVN_DEV_MATCHED("f")) ")";
inline constexpr char KOtherUserPresetsForQuorvanDeviceFolderQuery[] =
    QVN_DEV_FILE_DATA_DISTINCT QVN_DEV_OTHER_PRESETS("", "") ")";
// The match test applies to the presets inside the folders, not to the virtual folder names.
inline constexpr char KPresetFoldersForQuorvanDeviceFilteredQuery[] =
    QVN_DEV_PRESET_FOLDERS(" AND " QVN_DEV_MATCHED("f"));
inline constexpr char KPresetFoldersForQuorvanDeviceQuery[] = QVN_DEV_PRESET_FOLDERS("");
// Visible presets f of :deviceid whose parent folder p in the library is
// named as the condition says.
#define QVN_DEV_PRESETS(nameCondition, extra)                                                      \
  QVN_DEV_FILE_DATA_DISTINCT " WHERE " QVN_DEV_VISIBLE_PRESET("f") " AND " QVN_DEV_OF_DEVICE(      \
      "f") " AND EXISTS (SELECT 1 FROM files AS p WHERE p.file_id = f.parent_id"                   \
           " AND " QVN_DEV_FOLDER_IN_LIBRARY("p") " AND " nameCondition ")" extra ")"
// The two name conditions choose the parent folders: those named by the patterns of the virtual
// folder :vfoldername, or the folder named :devicename.
inline constexpr char KPresetsForQuorvanDeviceFilteredQuery[] =
    QVN_DEV_PRESETS(QVN_DEV_VFOLDER_PATTERN_NAMES, " AND " QVN_DEV_MATCHED("f"));
// These take :deviceid, :devicename and, when filtered, :pattern; they take no group.
inline constexpr char KPresetsForQuorvanDeviceFolderFilteredQuery[] =
    QVN_DEV_PRESETS("p.name = :devicename", " AND " QVN_DEV_MATCHED("f"));
inline constexpr char KPresetsForQuorvanDeviceFolderQuery[] =
    QVN_DEV_PRESETS("p.name = :devicename", "");
inline constexpr char KPresetsForQuorvanDeviceQuery[] =
    QVN_DEV_PRESETS(QVN_DEV_VFOLDER_PATTERN_NAMES, "");
// pack_root holds the places whose 'PaId' metadata equals :corelibid. The query selects folders
// strictly below such a root, since the root itself is never its own ancestor, whose 'FoDE' value
// equals the device_id of a 'dfld' file in a place of folder_kind 8. Folders whose colors value is
// exactly 1 are left out. A folder comes out once for each matching device file.
inline constexpr char KBuiltinDevicesWithColoredFoldersQuery[] =
    "WITH pack_root AS (SELECT pr.file_id AS file_id FROM places AS pr INNER JOIN metadata AS pmd"
    " ON pmd.file_id = pr.file_id INNER JOIN metadata_values AS pmv ON pmv.id = pmd.value_id"
    " WHERE pmd.key = str2fourcc('PaId') AND pmv.value = :corelibid)"
    " SELECT f_folder.file_id, f_folder.colors, f_device.file_id FROM files AS f_folder"
    " INNER JOIN metadata AS fmd ON fmd.file_id = f_folder.file_id"
    " INNER JOIN metadata_values AS fmv ON fmv.id = fmd.value_id"
    " INNER JOIN files AS f_device ON f_device.device_id = fmv.value"
    " INNER JOIN places AS dpl ON dpl.file_id = f_device.place_id"
    " WHERE fmd.key = str2fourcc('FoDE') AND f_device.file_type = str2fourcc('dfld')"
    " AND dpl.folder_kind = 8 AND f_folder.colors <> 1 AND EXISTS (SELECT 1 FROM ancestors AS fa"
    " WHERE fa.file_id = f_folder.file_id AND fa.ancestor_id IN (SELECT file_id FROM pack_root))";

#undef QVN_DEV_FILE_DATA
#undef QVN_DEV_MATCHED
#undef QVN_DEV_LIBRARY_KINDS
#undef QVN_DEV_USER_KINDS
#undef QVN_DEV_PRESET_TYPES
#undef QVN_DEV_IN_PLACE_OF_KINDS
#undef QVN_DEV_FOLDER_IN_LIBRARY
#undef QVN_DEV_GROUP_PATTERN_NAMES
#undef QVN_DEV_OF_DEVICE
#undef QVN_DEV_VISIBLE_PRESET
#undef QVN_DEV_BASE_ROWS
#undef QVN_DEV_NOT_DRUM_PADS
#undef QVN_DEV_ROOT_KEYW_IDS
#undef QVN_DEV_NOT_KEYWORD_TAGGED
#undef QVN_DEV_ROOT_CHILD
#undef QVN_DEV_IS_OR_ABOVE
#undef QVN_DEV_PLAIN_DEVICES
#undef QVN_DEV_FOUND_BY_PRESET
#undef QVN_DEV_FILTERED_ITEMS
#undef QVN_DEV_FILTERED_KEYWORDS
#undef QVN_DEV_FILTERED_ARMS
#undef QVN_DEV_FILTERED_DEVICES
#undef QVN_DEV_OTHER_PRESETS
#undef QVN_DEV_COUNT_FROM_F
#undef QVN_DEV_PRESET_FOLDERS
#undef QVN_DEV_VFOLDER_PATTERN_NAMES
#undef QVN_DEV_FILE_DATA_DISTINCT
#undef QVN_DEV_PRESETS

// The component holds only a pointer to its database, so copies share that database, and the
// database must outlive every copy.
class TDevicesLabelDbComponent : public TNoopDatabaseComponent {
public:
  // Keeps the address of owner without taking ownership.
  explicit TDevicesLabelDbComponent(TFileDatabase& owner);

  // mOwner comes from a reference, so the dereference does not meet a null pointer.
  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  /// Names of the virtual folders of \p groupId that hold presets of the device.
  std::vector<TString> GetPresetFolders(std::uint32_t groupId, const TString& deviceId,
                                        std::string_view searchTerm);
  /// Empty unless the filter is empty, of \p deviceType or of target kind 3.
  std::vector<TFileData> GetBuiltinDevices(std::uint32_t groupId, std::uint32_t deviceType,
                                           std::string_view searchTerm,
                                           const THotSwapFilter& filter);
  // The queries it can read take :groupid, :deviceid, :vfoldername and, for a search, :pattern.
  std::vector<TFileData> GetPresets(std::uint32_t groupId, const TString& deviceId,
                                    const TString& virtualFolderName, std::string_view searchTerm);
  /// Empty for an id below 1 or without a row.
  TString GetDeviceIdForDeviceFolder(std::uint32_t folderId);
  // Lists the visible presets of the device whose parent library folder is named exactly
  // deviceName.
  std::vector<TFileData> GetPresetsForDeviceFolder(const TString& deviceId,
                                                   const TString& deviceName,
                                                   std::string_view searchTerm);
  // The counting queries look for presets of deviceId in user places whose parent folder is named
  // neither by a pattern of groupId nor deviceName. Presets below a 'Defaults' folder whose parent
  // is a place of kind 1 or 4 do not count.
  bool HasOtherPresetsFolder(std::uint32_t groupId, const TString& deviceId,
                             const TString& deviceName, std::string_view searchTerm);
  // Gives the rows behind HasOtherPresetsFolder, each preset once thanks to the DISTINCT wrapper.
  std::vector<TFileData> GetOtherUserPresets(std::uint32_t groupId, const TString& deviceId,
                                             const TString& deviceName,
                                             std::string_view searchTerm);
  // Its query binds :corelibid, and it is not narrowed by any search or filter.
  std::vector<TColoredDeviceFolder> GetBuiltinDevicesWithColoredFolders();

  // The bound statements that GetPresets and GetPresetsForDeviceFolder read.
  TRefPtr<TDbStatement> PreparePresetsQuery(std::uint32_t groupId, const TString& deviceId,
                                            const TString& virtualFolderName,
                                            std::string_view searchTerm);
  // The bound statement for GetPresetsForDeviceFolder, built from the folder queries that match on
  // :devicename.
  TRefPtr<TDbStatement> PreparePresetsForDeviceFolderQuery(const TString& deviceId,
                                                           const TString& deviceName,
                                                           std::string_view searchTerm);

private:
  // Not owned; it is never null, because the constructor takes a reference.
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TDEVICESLABELDBCOMPONENT_H
