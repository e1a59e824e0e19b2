//===- quorvan/vesk_library/components/TPluginsLabelDbComponent.h -*- C++ -*-===//
//
// TPluginsLabelDbComponent: the queries of the plug-in label.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSLABELDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TPluginsLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TPluginsLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSLABELDBCOMPONENT_H
