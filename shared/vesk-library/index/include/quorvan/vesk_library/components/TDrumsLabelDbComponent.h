//===- quorvan/vesk_library/components/TDrumsLabelDbComponent.h -*- C++ -*-===//
//
// TDrumsLabelDbComponent: the drums label. Lists the Drum Kivet presets of
// the library, the bare Drum Kivet device of the core library, and the
// "Drum Hits" virtual folders of group 3 with their content (samples,
// Instrument Kivet presets and instrument presets in folders named by the
// virtual folder's patterns), narrowed by the hot-swap target and an
// optional search term. A member of its file database; it keeps no state
// but its owner and registers its statements when the database opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TDRUMSLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TDRUMSLABELDBCOMPONENT_H

#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/vesk_library/FileDataColumns.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TDbStatement;
class TFileDatabase;

// Registered by TDrumsLabelDbComponent, in registration order. Rows of the
// file statements are the 20 browser columns of SQueryToFileDataVector.

// The browser rows of f; \p rest follows the FROM clause.
#define QVN_DRUMS_FILE_DATA(rest)                                                                  \
  "SELECT " QVN_FILE_DATA_COLUMNS("p", "1") QVN_FILE_DATA_FROM("p") rest

#define QVN_DRUMS_DRUM_KIVET_ID "'device:quorvan:instr:RariRovezIzurid'"
#define QVN_DRUMS_LIBRARY_KINDS "(0, 6, 1, 4, 5, 7, 8, 9)"
#define QVN_DRUMS_CORE_KINDS "(0, 8)"
#define QVN_DRUMS_VISIBLE(x) x ".flags & 1 = 1"
#define QVN_DRUMS_FOLDER(x) x ".file_kind & 0x300 <> 0"
#define QVN_DRUMS_AUDIO(x) x ".file_kind & :audiofilekind <> 0"

#define QVN_DRUMS_MATCHED(x)                                                                       \
  x ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern)"

// Row x carries \p value under the metadata key. The files are looked up
// once through the value's index rather than row by row.
#define QVN_DRUMS_METADATA_IS(x, m, key, value)                                                    \
  x ".file_id IN (SELECT " m ".file_id FROM metadata AS " m " INNER JOIN metadata_values AS " m    \
    "v ON " m "v.id = " m ".value_id WHERE " m ".key = metadatakeyid('" key "') AND " m            \
    "v.value = " value ")"

// The place of row x is a place of one of the kinds or lies below one.
#define QVN_DRUMS_IN_PLACE_OF_KINDS(x, kinds)                                                      \
  x ".place_id IN (SELECT file_id FROM places WHERE folder_kind IN " kinds                         \
    " UNION SELECT ka.file_id FROM ancestors AS ka INNER JOIN places AS kp"                        \
    " ON kp.file_id = ka.ancestor_id WHERE kp.folder_kind IN " kinds                               \
    " AND ka.file_id IN (SELECT file_id FROM places))"

// Row x lies below a place of a library kind.
#define QVN_DRUMS_BELOW_LIBRARY_PLACE(x)                                                           \
  "EXISTS (SELECT 1 FROM ancestors AS la INNER JOIN places AS lp ON lp.file_id = la.ancestor_id"   \
  " WHERE la.file_id = " x ".file_id AND lp.folder_kind IN " QVN_DRUMS_LIBRARY_KINDS ")"

// Folder x is named by a pattern of a virtual folder of :groupid (of the
// one named :vfoldername). Names compare byte-wise.
#define QVN_DRUMS_PATTERNS                                                                         \
  "SELECT gp.name FROM vfolder_patterns AS gp INNER JOIN vfolders AS gv"                           \
  " ON gv.vfolder_id = gp.vfolder_id WHERE gv.group_id = :groupid"
#define QVN_DRUMS_PATTERN_OF_GROUP(x) x ".name IN (" QVN_DRUMS_PATTERNS ")"
#define QVN_DRUMS_PATTERN_OF_NAMED(x)                                                              \
  x ".name IN (" QVN_DRUMS_PATTERNS " AND gv.name = :vfoldername)"

// Row x is a child of a visible folder of the named virtual folder. The
// folders are found first, by name, so that only their children are read.
#define QVN_DRUMS_IN_NAMED_FOLDER(x)                                                               \
  x ".parent_id IN (SELECT pf.file_id FROM files AS pf WHERE " QVN_DRUMS_VISIBLE(                  \
      "pf") " AND " QVN_DRUMS_FOLDER("pf") " AND " QVN_DRUMS_PATTERN_OF_NAMED("pf") ")"

// Some child of folder x matches the search.
#define QVN_DRUMS_CHILD_MATCHED(x)                                                                 \
  " AND EXISTS (SELECT 1 FROM files AS mc WHERE mc.parent_id = " x ".file_id"                      \
  " AND " QVN_DRUMS_MATCHED("mc") ")"

// Row x is an Instrument Kivet preset, an instrument preset or a sample.
#define QVN_DRUMS_KIT_PRESET(x) QVN_DRUMS_METADATA_IS(x, "dn", "device-name", ":devicename")
#define QVN_DRUMS_INSTRUMENT_PRESET(x)                                                             \
  x ".file_type = :qdvfileid AND " QVN_DRUMS_METADATA_IS(x, "dt", "device-type", ":devicetype")
#define QVN_DRUMS_KIT_PRESET_OR_SAMPLE(x, nonFolder)                                               \
  "((" nonFolder QVN_DRUMS_KIT_PRESET(x) ") OR (" QVN_DRUMS_INSTRUMENT_PRESET(                     \
      x) ") OR " QVN_DRUMS_AUDIO(x) ")"

#define QVN_DRUMS_ALL_DRUM_KIVETS                                                                  \
  QVN_DRUMS_FILE_DATA(                                                                             \
      " WHERE " QVN_DRUMS_VISIBLE("f") " AND f.file_type = 1902405421 AND " QVN_DRUMS_METADATA_IS( \
          "f", "dk", "cont-device-id",                                                             \
          QVN_DRUMS_DRUM_KIVET_ID) " AND " QVN_DRUMS_IN_PLACE_OF_KINDS("f",                        \
                                                                       QVN_DRUMS_LIBRARY_KINDS))

inline constexpr char KAllDrumKivetsQuery[] = QVN_DRUMS_ALL_DRUM_KIVETS;
inline constexpr char KAllDrumKivets_FilterSearchQuery[] =
    QVN_DRUMS_ALL_DRUM_KIVETS " AND " QVN_DRUMS_MATCHED("f");

// No visibility test: the bare device is listed hidden or not.
#define QVN_DRUMS_BARE_DRUM_KIVET                                                                  \
  QVN_DRUMS_FILE_DATA(" WHERE " QVN_DRUMS_METADATA_IS(                                             \
      "f", "dk", "device-folder",                                                                  \
      QVN_DRUMS_DRUM_KIVET_ID) " AND " QVN_DRUMS_IN_PLACE_OF_KINDS("f", QVN_DRUMS_CORE_KINDS))

inline constexpr char KBareDrumKivetFromCoreLibraryQuery[] = QVN_DRUMS_BARE_DRUM_KIVET;
inline constexpr char KBareDrumKivetFromCoreLibraryWithSearchQuery[] =
    QVN_DRUMS_BARE_DRUM_KIVET " AND " QVN_DRUMS_MATCHED("+f");

// Folders pf of a group's pattern below a library place holding a visible
// audio file. Read from the folders, found by name, not from every file.
#define QVN_DRUMS_AUDIO_FOLDERS                                                                    \
  QVN_DRUMS_FOLDER("pf")                                                                           \
  " AND " QVN_DRUMS_BELOW_LIBRARY_PLACE(                                                           \
      "pf") " AND EXISTS (SELECT 1 FROM files AS f WHERE f.parent_id = pf.file_id"                 \
            " AND " QVN_DRUMS_VISIBLE("f") " AND " QVN_DRUMS_AUDIO("f") ")"

#define QVN_DRUMS_AUDIO_FOLDERS_EXIST(childTest)                                                   \
  "SELECT 1 WHERE EXISTS (SELECT 1 FROM files AS pf WHERE " QVN_DRUMS_PATTERN_OF_GROUP(            \
      "pf") " AND " QVN_DRUMS_AUDIO_FOLDERS childTest ")"

inline constexpr char KDoVirtualFoldersExistForAudioFilesQuery[] =
    QVN_DRUMS_AUDIO_FOLDERS_EXIST("");
inline constexpr char KDoVirtualFoldersExistForAudioFilesWithSearchQuery[] =
    QVN_DRUMS_AUDIO_FOLDERS_EXIST(QVN_DRUMS_CHILD_MATCHED("pf"));

// Virtual folders v of :groupid with a visible folder pf of one of its
// patterns in an anchored place, holding a visible child f that is a kit
// preset, an instrument preset or a sample.
#define QVN_DRUMS_VIRTUAL_FOLDERS(childTest)                                                       \
  "SELECT v.name FROM vfolders AS v WHERE v.group_id = :groupid AND EXISTS (SELECT 1"              \
  " FROM vfolder_patterns AS vp INNER JOIN files AS pf ON pf.name = vp.name"                       \
  " INNER JOIN files AS f ON f.parent_id = pf.file_id WHERE vp.vfolder_id = v.vfolder_id"          \
  " AND " QVN_DRUMS_VISIBLE("pf") " AND " QVN_DRUMS_IN_PLACE_OF_KINDS(                             \
      "pf",                                                                                        \
      QVN_DRUMS_LIBRARY_KINDS) " AND " QVN_DRUMS_VISIBLE("f") " AND"                               \
                                                              " " QVN_DRUMS_KIT_PRESET_OR_SAMPLE(  \
                                                                  "f", "") childTest ")"

inline constexpr char KDoVirtualFoldersExistQuery[] =
    "SELECT 1 WHERE EXISTS (" QVN_DRUMS_VIRTUAL_FOLDERS("") ")";
inline constexpr char KDoVirtualFoldersExistWithSearchQuery[] =
    "SELECT 1 WHERE EXISTS (" QVN_DRUMS_VIRTUAL_FOLDERS(" AND " QVN_DRUMS_MATCHED("+f")) ")";

// Audio files f of the named virtual folder, once per library-place
// ancestor of f; f itself may be hidden.
#define QVN_DRUMS_HOT_SWAP_SAMPLES                                                                 \
  QVN_DRUMS_FILE_DATA(" INNER JOIN ancestors AS la ON la.file_id = f.file_id"                      \
                      " INNER JOIN places AS lp ON lp.file_id = la.ancestor_id"                    \
                      " WHERE " QVN_DRUMS_IN_NAMED_FOLDER("f") " AND " QVN_DRUMS_AUDIO(            \
                          "f") " AND lp.folder_kind IN " QVN_DRUMS_LIBRARY_KINDS)

inline constexpr char KFindFilesInFolderForHotSwapSamplesQuery[] = QVN_DRUMS_HOT_SWAP_SAMPLES;
inline constexpr char KFindFilesInFolderForHotSwapSamplesWithSearchQuery[] =
    QVN_DRUMS_HOT_SWAP_SAMPLES " AND " QVN_DRUMS_MATCHED("f");

// Kit presets, instrument presets and samples f of the named virtual
// folder below a library place, each once; f itself may be hidden.
#define QVN_DRUMS_VIRTUAL_FOLDER_FILES                                                             \
  QVN_DRUMS_FILE_DATA(                                                                             \
      " WHERE " QVN_DRUMS_IN_NAMED_FOLDER("f") " AND " QVN_DRUMS_BELOW_LIBRARY_PLACE(              \
          "f") " AND " QVN_DRUMS_KIT_PRESET_OR_SAMPLE("f", "f.file_kind & 0x300 = 0 AND "))

inline constexpr char KFindFilesInVirtualFolderQuery[] = QVN_DRUMS_VIRTUAL_FOLDER_FILES;
inline constexpr char KFindFilesInVirtualFolderWithSearchQuery[] =
    QVN_DRUMS_VIRTUAL_FOLDER_FILES " AND " QVN_DRUMS_MATCHED("f");

// Names of the virtual folders of :groupid whose patterns name an audio
// folder. The group test on v keeps out virtual folders of other groups
// that share a pattern.
#define QVN_DRUMS_SAMPLE_FOLDERS(childTest)                                                        \
  "SELECT DISTINCT v.name FROM vfolders AS v INNER JOIN vfolder_patterns AS vp"                    \
  " ON vp.vfolder_id = v.vfolder_id INNER JOIN files AS pf ON pf.name = vp.name"                   \
  " WHERE v.group_id = :groupid AND " QVN_DRUMS_AUDIO_FOLDERS childTest

inline constexpr char KFindVirtualFoldersForSamplesQuery[] = QVN_DRUMS_SAMPLE_FOLDERS("");
inline constexpr char KFindVirtualFoldersForSamplesWithSearchQuery[] =
    QVN_DRUMS_SAMPLE_FOLDERS(QVN_DRUMS_CHILD_MATCHED("pf"));

inline constexpr char KFindVirtualFoldersQuery[] = QVN_DRUMS_VIRTUAL_FOLDERS("");
inline constexpr char KFindVirtualFoldersWithSearchQuery[] =
    QVN_DRUMS_VIRTUAL_FOLDERS(" AND " QVN_DRUMS_MATCHED("+f"));

#undef QVN_DRUMS_FILE_DATA
#undef QVN_DRUMS_DRUM_KIVET_ID
#undef QVN_DRUMS_LIBRARY_KINDS
#undef QVN_DRUMS_CORE_KINDS
#undef QVN_DRUMS_VISIBLE
#undef QVN_DRUMS_FOLDER
#undef QVN_DRUMS_AUDIO
#undef QVN_DRUMS_MATCHED
#undef QVN_DRUMS_METADATA_IS
#undef QVN_DRUMS_IN_PLACE_OF_KINDS
#undef QVN_DRUMS_BELOW_LIBRARY_PLACE
#undef QVN_DRUMS_PATTERNS
#undef QVN_DRUMS_PATTERN_OF_GROUP
#undef QVN_DRUMS_PATTERN_OF_NAMED
#undef QVN_DRUMS_IN_NAMED_FOLDER
#undef QVN_DRUMS_CHILD_MATCHED
#undef QVN_DRUMS_KIT_PRESET
#undef QVN_DRUMS_INSTRUMENT_PRESET
#undef QVN_DRUMS_KIT_PRESET_OR_SAMPLE
#undef QVN_DRUMS_ALL_DRUM_KIVETS
#undef QVN_DRUMS_BARE_DRUM_KIVET
#undef QVN_DRUMS_AUDIO_FOLDERS
#undef QVN_DRUMS_AUDIO_FOLDERS_EXIST
#undef QVN_DRUMS_VIRTUAL_FOLDERS
#undef QVN_DRUMS_HOT_SWAP_SAMPLES
#undef QVN_DRUMS_VIRTUAL_FOLDER_FILES
#undef QVN_DRUMS_SAMPLE_FOLDERS

class TDrumsLabelDbComponent : public TNoopDatabaseComponent {
public:
  /// What the virtual-folder operations offer for a filter.
  enum EVirtualFolderMode : std::uint32_t {
    kModeEverything = 0,
    kModeSamplesOnly = 1,
    kModeEverythingForTarget = 2,
    kModeNothing = 3,
  };
  /// The virtual-folder group of the drum hits.
  static constexpr std::int32_t kDrumHitsGroup = 3;
  /// The audio file kinds; a sample target with exactly this mask sees
  /// samples only.
  static constexpr std::uint32_t kAudioFileKinds = 0x38C4;

  explicit TDrumsLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  std::vector<TFileData> GetAllDrumKivets(std::string_view searchTerm,
                                          const THotSwapFilter& filter);
  std::vector<TFileData> GetBareDrumKivet(std::string_view searchTerm,
                                          const THotSwapFilter& filter);
  /// Empty or the one entry "Drum Hits".
  std::vector<TString> DoVirtualFoldersExist(std::string_view searchTerm,
                                             const THotSwapFilter& filter);
  std::vector<TString> FindVirtualFolders(std::string_view searchTerm,
                                          const THotSwapFilter& filter);
  std::vector<TFileData> FindFilesInVirtualFolder(const TString& virtualFolderName,
                                                  std::string_view searchTerm,
                                                  const THotSwapFilter& filter);

  // The binders. Those without a statement argument choose the plain or
  // search variant themselves and answer it bound.
  TRefPtr<TDbStatement> PrepareHotSwapSamplesQuery(std::string_view searchTerm,
                                                   const TString& virtualFolderName);
  void PrepareVirtualFolderFilesQuery(TDbStatement& statement, std::string_view searchTerm,
                                      const TString& virtualFolderName);
  TRefPtr<TDbStatement> PrepareSampleFoldersQuery(std::string_view searchTerm);
  TRefPtr<TDbStatement> PrepareAudioFoldersExistQuery(std::string_view searchTerm);
  void PrepareVirtualFoldersQuery(TDbStatement& statement, std::string_view searchTerm);

  static EVirtualFolderMode SDrumsVirtualFolderMode(const THotSwapFilter& filter);
  /// Whether the Drum Kivet lists serve \p filter.
  static bool SDrumKivetsFitFilter(const THotSwapFilter& filter);

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TDRUMSLABELDBCOMPONENT_H
