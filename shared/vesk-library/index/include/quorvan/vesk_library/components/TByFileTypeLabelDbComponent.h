//===- quorvan/vesk_library/components/TByFileTypeLabelDbComponent.h -*- C++ -*-===//
//
// TByFileTypeLabelDbComponent: the queries of the by-file-type label.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TBYFILETYPELABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TBYFILETYPELABELDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TByFileTypeLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TByFileTypeLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TBYFILETYPELABELDBCOMPONENT_H
