//===- quorvan/vesk_library/components/TFileDbMetadata.h - Database component -*- C++ -*-===//
//
// TFileDbMetadata: metadata values and user data of the file rows.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBMETADATA_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBMETADATA_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TFileDbMetadata : public TNoopDatabaseComponent {
public:
  explicit TFileDbMetadata(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBMETADATA_H
