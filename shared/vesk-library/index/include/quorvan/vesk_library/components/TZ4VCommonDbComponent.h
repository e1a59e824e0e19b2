//===- quorvan/vesk_library/components/TZ4VCommonDbComponent.h -*- C++ -*-===//
//
// TZ4VCommonDbComponent: the patching product's device files by subtype
// (and product id). Unlike the label queries it looks at the file's own
// place and takes user folders in too. A member of its file database; it
// keeps no state but its owner and registers its statements when the
// database opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VCOMMONDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VCOMMONDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <optional>
#include <vector>

class TFileDatabase;

// Registered by TZ4VCommonDbComponent, in registration order: the file ids
// of visible qzp- files of :subtype whose own place is a library place or a
// user folder.

#define QVN_Z4V_SUBTYPE_FILES                                                                      \
  "SELECT f.file_id FROM files AS f INNER JOIN places AS p ON p.file_id = f.place_id"              \
  " WHERE p.folder_kind IN (0, 6, 1, 4, 5, 7, 8, 9, 2) AND f.flags & 1 = 1"                        \
  " AND f.file_type = 1903849517 AND f.subtype = :subtype"

inline constexpr char KZ4VSubtypeQuery[] = QVN_Z4V_SUBTYPE_FILES;

inline constexpr char KZ4VSubtypeWithProductIdQuery[] =
    QVN_Z4V_SUBTYPE_FILES " AND EXISTS (SELECT 1 FROM metadata AS pm WHERE pm.file_id = f.file_id"
                          " AND pm.key = metadatakeyid('patch-product-ids')"
                          " AND pm.value_id = :productid)";

#undef QVN_Z4V_SUBTYPE_FILES

class TZ4VCommonDbComponent : public TNoopDatabaseComponent {
public:
  explicit TZ4VCommonDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  /// The ids of the device files of \p subtype, and of \p productId when
  /// given. There is no search variant.
  std::vector<std::int32_t> GetSubtypeFileIds(std::uint32_t subtype,
                                              std::optional<std::uint32_t> productId);

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VCOMMONDBCOMPONENT_H
