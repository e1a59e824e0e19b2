//===- quorvan/vesk_library/components/TTemplatesLabelDbComponent.h -*- C++ -*-===//
//
// TTemplatesLabelDbComponent: the queries of the templates label.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TTEMPLATESLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TTEMPLATESLABELDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TTemplatesLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TTemplatesLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TTEMPLATESLABELDBCOMPONENT_H
