//===- quorvan/vesk_library/components/TColorsLabelDbComponent.h -*- C++ -*-===//
//
// TColorsLabelDbComponent: the queries of the colour labels.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TCOLORSLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TCOLORSLABELDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TColorsLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TColorsLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TCOLORSLABELDBCOMPONENT_H
