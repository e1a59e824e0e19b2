//===- quorvan/vesk_library/components/TCrateDbComponent.h - Database component -*- C++ -*-===//
//
// TCrateDbComponent: the queries of crates.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TCRATEDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TCRATEDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TCrateDbComponent : public TNoopDatabaseComponent {
public:
  explicit TCrateDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TCRATEDBCOMPONENT_H
