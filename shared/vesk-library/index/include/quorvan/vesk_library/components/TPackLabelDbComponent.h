//===- quorvan/vesk_library/components/TPackLabelDbComponent.h - Database component -*- C++ -*-===//
//
// TPackLabelDbComponent: the queries of the pack label.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TPACKLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TPACKLABELDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TPackLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TPackLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TPACKLABELDBCOMPONENT_H
