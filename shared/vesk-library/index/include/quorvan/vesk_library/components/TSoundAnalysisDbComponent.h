//===- quorvan/vesk_library/components/TSoundAnalysisDbComponent.h -*- C++ -*-===//
//
// TSoundAnalysisDbComponent: the sound-analysis feature values.
// A member of its file database, called in the database's component order;
// it registers no statements yet.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDANALYSISDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDANALYSISDBCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TSoundAnalysisDbComponent : public TNoopDatabaseComponent {
public:
  explicit TSoundAnalysisDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TSOUNDANALYSISDBCOMPONENT_H
