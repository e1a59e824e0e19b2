//===- quorvan/vesk_library/components/TSoundsLabelDbComponent.h -*- C++ -*-===//
//
// TSoundsLabelDbComponent: the sounds label. Instrument presets grouped
// into tag folders, the virtual folders of group 1 whose patterns are
// folder names: a preset belongs to a tag folder when its parent folder's
// name is one of the patterns. Lists the tag folders that hold a suitable
// preset and the presets of one tag folder. A member of its file database;
// it keeps no state but its owner and registers its statements when the
// database opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDSLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDSLABELDBCOMPONENT_H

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

// Registered by TSoundsLabelDbComponent, in registration order.

#define QUORVAN_SOUNDS_LIBRARY_KINDS "(0, 6, 1, 4, 5, 7, 8, 9)"

// A visible instrument file f, not of the Drum Kivet device (NULL never
// qualifies), in a place of a library kind or below one.
#define QUORVAN_SOUNDS_SUITABLE(f)                                                                 \
  " " f ".flags & 1 = 1 AND " f ".device_type = :devicetype"                                       \
  " AND " f ".device_id <> 'device:quorvan:instr:RariRovezIzurid'"                                 \
  " AND " f ".place_id IN (SELECT sp.file_id FROM places AS sp"                                    \
  " WHERE sp.folder_kind IN " QUORVAN_SOUNDS_LIBRARY_KINDS                                         \
  " OR EXISTS (SELECT 1 FROM ancestors AS sa INNER JOIN places AS sl"                              \
  " ON sl.file_id = sa.ancestor_id WHERE sa.file_id = sp.file_id"                                  \
  " AND sl.folder_kind IN " QUORVAN_SOUNDS_LIBRARY_KINDS "))"

#define QUORVAN_SOUNDS_MATCHED(f)                                                                  \
  " AND " f ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern )"

// The pattern names of the tag folder :vfoldername.
#define QUORVAN_SOUNDS_PATTERN_NAMES                                                               \
  "(SELECT vp.name FROM vfolder_patterns AS vp INNER JOIN vfolders AS vf"                          \
  " ON vf.vfolder_id = vp.vfolder_id WHERE vf.group_id = :groupid AND vf.name = :vfoldername)"

#define QUORVAN_SOUNDS_FILES                                                                       \
  "SELECT " QVN_FILE_DATA_COLUMNS("p", "1") QVN_FILE_DATA_FROM(                                    \
      "p") " WHERE f.parent_id IN (SELECT pf.file_id FROM files AS pf WHERE pf.name "              \
           "IN " QUORVAN_SOUNDS_PATTERN_NAMES ") AND" QUORVAN_SOUNDS_SUITABLE("f")

// The tag folders of group :groupid with a folder named by a pattern that
// holds a suitable file f0.
#define QUORVAN_SOUNDS_TAG_FOLDERS(condition)                                                      \
  "SELECT vf.name FROM vfolders AS vf WHERE vf.group_id = :groupid AND EXISTS (SELECT 1"           \
  " FROM vfolder_patterns AS vp INNER JOIN files AS d ON d.name = vp.name"                         \
  " INNER JOIN files AS f0 ON f0.parent_id = d.file_id WHERE vp.vfolder_id = vf.vfolder_id"        \
  " AND d.file_kind & 0x300 <> 0 AND" QUORVAN_SOUNDS_SUITABLE("f0") condition ")"

inline constexpr char KFindSoundsFilesForTagFolder[] = QUORVAN_SOUNDS_FILES;
inline constexpr char KFindSoundsFilesForTagFolder_FilterSearchQuery[] =
    QUORVAN_SOUNDS_FILES QUORVAN_SOUNDS_MATCHED("+f");
inline constexpr char KFindSoundsTagFoldersQuery[] = QUORVAN_SOUNDS_TAG_FOLDERS("");
inline constexpr char KFindSoundsTagFolders_FilterSearchQuery[] =
    QUORVAN_SOUNDS_TAG_FOLDERS(QUORVAN_SOUNDS_MATCHED("+f0"));

#undef QUORVAN_SOUNDS_LIBRARY_KINDS
#undef QUORVAN_SOUNDS_SUITABLE
#undef QUORVAN_SOUNDS_MATCHED
#undef QUORVAN_SOUNDS_PATTERN_NAMES
#undef QUORVAN_SOUNDS_FILES
#undef QUORVAN_SOUNDS_TAG_FOLDERS

class TSoundsLabelDbComponent : public TNoopDatabaseComponent {
public:
  /// The virtual-folder group of the tag folders.
  static constexpr std::int32_t kTagFolderGroupId = 1;
  /// Instruments.
  static constexpr std::int32_t kInstrumentDeviceType = 1;

  explicit TSoundsLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  /// The names of the tag folders with suitable presets; empty without a
  /// query when \p filter offers no instruments. A name comes once per tag
  /// folder of that name.
  std::vector<TString> FindTagFolders(std::string_view searchTerm,
                                      const THotSwapFilter& filter) const;
  /// The bound statement that FindFilesForTagFolder reads.
  TRefPtr<TDbStatement> PrepareFilesForTagFolderQuery(const TString& tagFolderName,
                                                      std::string_view searchTerm) const;
  std::vector<TFileData> FindFilesForTagFolder(const TString& tagFolderName,
                                               std::string_view searchTerm) const;

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDSLABELDBCOMPONENT_H
