//===- quorvan/vesk_library/components/TDevicesLabelDbComponent.h -*- C++ -*-===//
//
// TDevicesLabelDbComponent: the queries of the devices label.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TDEVICESLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TDEVICESLABELDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TDevicesLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TDevicesLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TDEVICESLABELDBCOMPONENT_H
