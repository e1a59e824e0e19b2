//===- quorvan/vesk_library/components/TPluginsLabelDbComponent.h -*- C++ -*-===//
//
// TPluginsLabelDbComponent: the plug-in label. Lists the enabled plug-in
// rows (all, or those of one device type for a hot-swap target, with or
// without a search term) and the library presets of one plug-in, and keeps
// the plug-in rows in step with the installed plug-ins: rows of plug-ins no
// longer installed are disabled (flag 16, place 0), not deleted, so their
// colours and use counts survive a reinstall. A member of its file
// database; it keeps no state but its owner and registers its statements
// when the database opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSLABELDBCOMPONENT_H

#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/vesk_library/FileDataColumns.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

class TDbStatement;
class TFileDatabase;

// Registered by TPluginsLabelDbComponent, in registration order.

// The plug-in columns that SQueryToPluginDataVector reads.
#define QUORVAN_PLUGIN_COLUMNS                                                                     \
  "SELECT f.file_id, f.name, f.file_type, f.place_id, p.name, devpaths.value, f.device_id,"        \
  " f.device_arch, f.colors, f.use_count, fileTypeShortName(f.file_type, 0, f.device_arch)"

#define QUORVAN_PLUGIN_DEVICE_PATHS                                                                \
  " (SELECT md.file_id AS file_id, mv.value AS value FROM metadata md, metadata_values mv"         \
  " WHERE md.value_id = mv.id AND md.key = metadatakeyid('device-path')) AS devpaths"

#define QUORVAN_PLUGIN_DEVICE_TYPE_JOIN                                                            \
  " INNER JOIN metadata AS md ON (f.file_id = md.file_id)"                                         \
  " INNER JOIN metadata_values AS mv ON (md.value_id = mv.id)"

#define QUORVAN_PLUGIN_DEVICE_TYPE_MATCH                                                           \
  " AND md.key = metadatakeyid('device-type') AND mv.value = :devicetype"

// Enabled plug-in rows f with their place p and device path; extraJoin
// goes before the WHERE.
#define QUORVAN_PLUGIN_ENABLED(extraJoin)                                                          \
  QUORVAN_PLUGIN_COLUMNS " FROM files f INNER JOIN places AS p ON p.file_id = f.place_id"          \
                         " INNER JOIN" QUORVAN_PLUGIN_DEVICE_PATHS                                 \
                         " ON devpaths.file_id = f.file_id" extraJoin                              \
                         " WHERE f.file_type = 1886156135 AND f.flags & 16 = 0"

#define QUORVAN_PLUGIN_MATCHED(row)                                                                \
  " AND " row ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern )"

// A visible preset f2 of the library: below a place of a library kind.
#define QUORVAN_PLUGIN_LIBRARY_PRESET                                                              \
  " f2.file_kind & :presetfilekind <> 0 AND f2.flags & 1 = 1"                                      \
  " AND EXISTS (SELECT 1 FROM ancestors AS a INNER JOIN places AS pl"                              \
  " ON pl.file_id = a.ancestor_id WHERE a.file_id = f2.file_id"                                    \
  " AND pl.folder_kind IN (0, 6, 1, 4, 5, 7, 8, 9))"

#define QUORVAN_PLUGIN_PRESET_MATCHED                                                              \
  " AND f.device_id IN (SELECT f2.device_id FROM files AS f2 WHERE" QUORVAN_PLUGIN_LIBRARY_PRESET  \
      QUORVAN_PLUGIN_MATCHED("f2") ")"

// The browser columns of the presets f2 of :deviceid.
#define QUORVAN_PLUGIN_PRESETS                                                                     \
  "SELECT " QVN_FILE_DATA_COLUMNS_OF(                                                              \
      "f2", "p", "1") " FROM files AS f2 LEFT JOIN places AS p ON p.file_id = f2.place_id"         \
                      " WHERE f2.device_id = :deviceid AND" QUORVAN_PLUGIN_LIBRARY_PRESET

inline constexpr char KLoadAllEnabledPluginsQuery[] = QUORVAN_PLUGIN_ENABLED("");

inline constexpr char KLoadAllEnabledPlugins_FilterSearchQuery[] = QUORVAN_PLUGIN_ENABLED("")
    QUORVAN_PLUGIN_MATCHED("f") " UNION " QUORVAN_PLUGIN_ENABLED("") QUORVAN_PLUGIN_PRESET_MATCHED;

inline constexpr char KLoadAllEnabledPlugins_HotswapQuery[] =
    QUORVAN_PLUGIN_ENABLED(QUORVAN_PLUGIN_DEVICE_TYPE_JOIN) QUORVAN_PLUGIN_DEVICE_TYPE_MATCH;

inline constexpr char KLoadAllEnabledPlugins_SearchHotswapQuery[] =
    QUORVAN_PLUGIN_ENABLED(QUORVAN_PLUGIN_DEVICE_TYPE_JOIN)
        QUORVAN_PLUGIN_DEVICE_TYPE_MATCH QUORVAN_PLUGIN_MATCHED(
            "f") " UNION " QUORVAN_PLUGIN_ENABLED(QUORVAN_PLUGIN_DEVICE_TYPE_JOIN)
            QUORVAN_PLUGIN_DEVICE_TYPE_MATCH QUORVAN_PLUGIN_PRESET_MATCHED;

inline constexpr char KLoadAllPluginsQuery[] =
    "SELECT f.file_id, f.name, f.flags, devpaths.value, f.device_id, f.scanner_version"
    " FROM files f INNER JOIN" QUORVAN_PLUGIN_DEVICE_PATHS " ON devpaths.file_id = f.file_id"
    " WHERE f.file_type = 1886156135";

inline constexpr char KLoadPluginsStmt[] =
    "SELECT file_id   FROM files  WHERE file_type = str2fourcc('plug')";

inline constexpr char KPluginPresetsQuery[] = QUORVAN_PLUGIN_PRESETS;

inline constexpr char KPluginPresetsWithSearchQuery[] =
    QUORVAN_PLUGIN_PRESETS QUORVAN_PLUGIN_MATCHED(
        "f2") " UNION " QUORVAN_PLUGIN_PRESETS
              " AND EXISTS (SELECT 1 FROM files AS f WHERE f.file_type = 1886156135"
              " AND f.device_id = :deviceid" QUORVAN_PLUGIN_MATCHED("f") ")";

inline constexpr char KSetDisabledPluginStmt[] =
    "UPDATE files SET flags = flags | 16, place_id = 0 WHERE file_id = :fileid";

inline constexpr char KUnsetDisabledPluginStmt[] =
    "UPDATE files SET flags = flags & ~16, place_id = :placeid WHERE file_id = :fileid";

#undef QUORVAN_PLUGIN_COLUMNS
#undef QUORVAN_PLUGIN_DEVICE_PATHS
#undef QUORVAN_PLUGIN_DEVICE_TYPE_JOIN
#undef QUORVAN_PLUGIN_DEVICE_TYPE_MATCH
#undef QUORVAN_PLUGIN_ENABLED
#undef QUORVAN_PLUGIN_MATCHED
#undef QUORVAN_PLUGIN_LIBRARY_PRESET
#undef QUORVAN_PLUGIN_PRESET_MATCHED
#undef QUORVAN_PLUGIN_PRESETS

class TPluginsLabelDbComponent : public TNoopDatabaseComponent {
public:
  /// The file kind of VST3 preset files.
  static constexpr std::uint32_t kPresetFileKind = 0x4000;
  /// The scanner version that TFileDatabase::AddOrUpdatePlugin writes.
  static constexpr std::uint32_t kCurrentPluginScannerVersion = 8;

  /// What the synchronisation knows of one plug-in row.
  struct TPluginFileEntry {
    std::uint32_t mFileId = 0;
    std::uint32_t mFlags = 0;
    TString mName;
    /// The device path split at "::".
    std::vector<TString> mDevicePath;
    std::uint32_t mScannerVersion = 0;
  };
  struct TKeyHash {
    std::size_t operator()(const TString& key) const noexcept { return key.GetHash(); }
  };
  /// By MakePluginKey; of two rows with one key the first stays.
  using TPluginFileMap = std::unordered_map<TString, TPluginFileEntry, TKeyHash>;

  explicit TPluginsLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  std::vector<TFileData> LoadEnabledPlugins(std::string_view searchTerm,
                                            const THotSwapFilter& filter) const;
  /// The library presets of the device, whether its plug-in row is enabled
  /// or not.
  std::vector<TFileData> GetPluginPresets(const TString& deviceId,
                                          std::string_view searchTerm) const;
  /// Every plug-in row with its subtree, in one transaction.
  void RemoveAllPluginFiles();
  /// In one transaction: unknown plug-ins are added and enabled, known ones
  /// refreshed when outdated and enabled, rows of unlisted ones disabled.
  /// Rows without a device path are left alone.
  void SyncDisabledPlugins(const std::vector<TPluginInfo>& installed);

  TRefPtr<TDbStatement> SelectEnabledPluginsStatement(std::string_view searchTerm,
                                                      const THotSwapFilter& filter) const;
  TRefPtr<TDbStatement> SelectPluginPresetsStatement(const TString& deviceId,
                                                     std::string_view searchTerm) const;
  /// Enabled: bit 16 clear and the plug-in place (made when missing);
  /// disabled: bit 16 set and place 0.
  void SetPluginFileEnabled(std::uint32_t fileId, bool enabled);
  /// Every plug-in row that has a device path.
  TPluginFileMap LoadAllPluginFiles() const;
  /// device id + "/" + device path + "/" + name.
  static TString MakePluginKey(const TString& deviceId, const TString& devicePath,
                               const TString& name);

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSLABELDBCOMPONENT_H
