//===- quorvan/vesk_library/components/TPluginsScanDbComponent.h -*- C++ -*-===//
//
// TPluginsScanDbComponent: the plug-in scan tables.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSSCANDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSSCANDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TPluginsScanDbComponent : public TNoopDatabaseComponent {
public:
  explicit TPluginsScanDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSSCANDBCOMPONENT_H
