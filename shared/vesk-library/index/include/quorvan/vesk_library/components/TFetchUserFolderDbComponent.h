//===- quorvan/vesk_library/components/TFetchUserFolderDbComponent.h -*- C++ -*-===//
//
// TFetchUserFolderDbComponent: the user-folder label. Tells which user
// folders (places of folder kind 2) hold something that fits the browser's
// hot-swap target. A member of its file database that registers its
// statements when the database opens; unlike the other components it
// watches its owner through a weak reference and answers empty once the
// owner is gone.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TFETCHUSERFOLDERDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TFETCHUSERFOLDERDBCOMPONENT_H

#include "Kestos/object/TRefPtr.h"
#include "Kestos/object/TWeakPtr.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <vector>

class TDbStatement;
class TFileDatabase;

// Registered by TFetchUserFolderDbComponent, in registration order. The
// content of a user folder p is every row c below it (an ancestors row).

#define QVN_USER_FOLDERS "SELECT p.file_id FROM places p WHERE p.folder_kind = 2"

// Some content row c of p meets the condition.
#define QVN_USER_FOLDER_CONTENT(condition)                                                         \
  " AND EXISTS (SELECT 1 FROM ancestors AS an INNER JOIN files AS c ON c.file_id = an.file_id"     \
  " WHERE an.ancestor_id = p.file_id AND (" condition "))"

// The rows with a text value of the key equal to value.
#define QVN_USER_FOLDER_WITH_VALUE(key, value)                                                     \
  "(SELECT md.file_id FROM metadata AS md INNER JOIN metadata_values AS mv"                        \
  " ON mv.id = md.value_id WHERE md.key = metadatakeyid('" key "') AND mv.value = " value ")"

inline constexpr char KFetchAllUserFolders[] = QVN_USER_FOLDERS;

inline constexpr char KFetchUserFolderByDeviceQuery[] = QVN_USER_FOLDERS
    " AND p.file_id IN (SELECT an.ancestor_id FROM ancestors AS an"
    " WHERE an.file_id IN " QVN_USER_FOLDER_WITH_VALUE("device-type", ":devicetype") ")";

inline constexpr char KFetchUserFolderForChainQuery[] =
    QVN_USER_FOLDERS QVN_USER_FOLDER_CONTENT("(c.file_id IN " QVN_USER_FOLDER_WITH_VALUE(
        "device-type", ":devicetype") " AND c.file_id"
                                      " NOT IN " QVN_USER_FOLDER_WITH_VALUE(
                                          "type",
                                          "'Drum Kivet'") ")"
                                                          " OR c.file_kind & :filekind <> 0");

inline constexpr char KFetchUserFolderForInstrumentQuery[] =
    QVN_USER_FOLDERS QVN_USER_FOLDER_CONTENT("c.file_id IN " QVN_USER_FOLDER_WITH_VALUE(
        "device-type", ":devicetype") " OR c.file_kind & :filekind <> 0");

inline constexpr char KFetchUserFoldersForFileTypeQuery[] =
    QVN_USER_FOLDERS QVN_USER_FOLDER_CONTENT("c.file_kind & :filekind <> 0");

#undef QVN_USER_FOLDERS
#undef QVN_USER_FOLDER_CONTENT
#undef QVN_USER_FOLDER_WITH_VALUE

class TFetchUserFolderDbComponent : public TNoopDatabaseComponent {
public:
  explicit TFetchUserFolderDbComponent(TFileDatabase& owner);

  // Null once the owner has been forgotten.
  TFileDatabase* GetOwner() const;

  void RegisterStatements() override;

  /// The ids of the user folders with content that fits \p filter; every
  /// user folder for an empty filter or target kind 3. Empty without owner.
  std::vector<std::int32_t> FetchUserFolders(const THotSwapFilter& filter);
  /// The statement for a non-empty filter, bound.
  TRefPtr<TDbStatement> SelectUserFolderStatement(const THotSwapFilter& filter);

private:
  TWeakPtr<TFileDatabase> mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TFETCHUSERFOLDERDBCOMPONENT_H
