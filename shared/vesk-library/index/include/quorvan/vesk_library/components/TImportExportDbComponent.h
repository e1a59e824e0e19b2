//===- quorvan/vesk_library/components/TImportExportDbComponent.h -*- C++ -*-===//
//
// TImportExportDbComponent: import and export of colours and keywords.
// A member of its file database, called in the database's component order;
// it registers the statements that flag rows for re-import and export.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TIMPORTEXPORTDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TIMPORTEXPORTDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>

class TFileDatabase;

inline constexpr char KSetPendingExportFlagForColoredFileStmt[] =
    "UPDATE files    SET flags = flags | 32  WHERE colors <> 1    AND file_id = :fileid";
inline constexpr char KSetPendingReimportFlagForFolderStmt[] =
    "UPDATE files    SET flags = flags | 64  WHERE file_id = :fileid";
inline constexpr char KSetAllColorsAndPendingExportStmt[] =
    "UPDATE files    SET colors = :colors | 1,        flags = flags | 32  WHERE file_id = :fileid";
inline constexpr char KSetAllColorsStmt[] =
    "UPDATE files    SET colors = :colors | 1  WHERE file_id = :fileid";

class TImportExportDbComponent : public TNoopDatabaseComponent {
public:
  explicit TImportExportDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  // Both run in the caller's transaction; ids below 1 do nothing.
  // Flag 64: the folder's side data must be read again.
  void SetPendingReimportFlagForFolder(std::int32_t fileId);
  // Flag 32, only on a row that has colours.
  void SetPendingExportFlagForColoredFile(std::int32_t fileId);

  // Replaces the row's colours (bit 0 always set), flag 32 too when
  // \p markPendingExport; in one transaction.
  void SetAllColors(std::int32_t fileId, std::uint32_t colors, bool markPendingExport);

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TIMPORTEXPORTDBCOMPONENT_H
