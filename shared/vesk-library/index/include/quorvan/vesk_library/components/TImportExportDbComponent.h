//===- quorvan/vesk_library/components/TImportExportDbComponent.h -*- C++ -*-===//
//
// TImportExportDbComponent: import and export of colours and keywords.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TIMPORTEXPORTDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TIMPORTEXPORTDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TImportExportDbComponent : public TNoopDatabaseComponent {
public:
  explicit TImportExportDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TIMPORTEXPORTDBCOMPONENT_H
