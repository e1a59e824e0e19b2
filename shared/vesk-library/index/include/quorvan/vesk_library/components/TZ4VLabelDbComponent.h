//===- quorvan/vesk_library/components/TZ4VLabelDbComponent.h - Database component -*- C++ -*-===//
//
// TZ4VLabelDbComponent: the queries of the patching-product label.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VLABELDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TZ4VLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TZ4VLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VLABELDBCOMPONENT_H
