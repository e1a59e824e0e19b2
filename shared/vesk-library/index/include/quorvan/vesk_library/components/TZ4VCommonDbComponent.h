//===- quorvan/vesk_library/components/TZ4VCommonDbComponent.h - Database component -*- C++ -*-===//
//
// TZ4VCommonDbComponent: the queries that the patching-product labels share.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VCOMMONDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VCOMMONDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TZ4VCommonDbComponent : public TNoopDatabaseComponent {
public:
  explicit TZ4VCommonDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TZ4VCOMMONDBCOMPONENT_H
