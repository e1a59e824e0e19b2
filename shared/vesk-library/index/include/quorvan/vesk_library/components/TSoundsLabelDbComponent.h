//===- quorvan/vesk_library/components/TSoundsLabelDbComponent.h -*- C++ -*-===//
//
// TSoundsLabelDbComponent: the queries of the sounds label.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDSLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDSLABELDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TSoundsLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TSoundsLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDSLABELDBCOMPONENT_H
