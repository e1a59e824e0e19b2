//===- quorvan/vesk_library/components/TDrumsLabelDbComponent.h -*- C++ -*-===//
//
// TDrumsLabelDbComponent: the queries of the drums label and its drum-hit folders.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TDRUMSLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TDRUMSLABELDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TDrumsLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TDrumsLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TDRUMSLABELDBCOMPONENT_H
