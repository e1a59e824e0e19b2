//===- quorvan/vesk_library/components/TMatchFilesDbComponent.h -*- C++ -*-===//
//
// TMatchFilesDbComponent: the queries that match files.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TMATCHFILESDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TMATCHFILESDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TMatchFilesDbComponent : public TNoopDatabaseComponent {
public:
  explicit TMatchFilesDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TMATCHFILESDBCOMPONENT_H
