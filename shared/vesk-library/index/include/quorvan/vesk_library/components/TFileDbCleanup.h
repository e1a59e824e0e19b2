//===- quorvan/vesk_library/components/TFileDbCleanup.h - Database component -*- C++ -*-===//
//
// TFileDbCleanup: garbage collection of rows that no place uses.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBCLEANUP_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBCLEANUP_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TFileDbCleanup : public TNoopDatabaseComponent {
public:
  explicit TFileDbCleanup(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBCLEANUP_H
