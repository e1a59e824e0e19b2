//===- quorvan/vesk_library/components/TOptimizerStatsComponent.h -*- C++ -*-===//
//
// TOptimizerStatsComponent: the optimiser statistics of the file database and
// whether they are available. A member of its file database, called in the
// database's component order; it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TOPTIMIZERSTATSCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TOPTIMIZERSTATSCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TOptimizerStatsComponent : public TNoopDatabaseComponent {
public:
  explicit TOptimizerStatsComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }
  bool GetStatsAvailable() const { return mStatsAvailable; }

private:
  TFileDatabase* mOwner;
  bool mStatsAvailable = false;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TOPTIMIZERSTATSCOMPONENT_H
