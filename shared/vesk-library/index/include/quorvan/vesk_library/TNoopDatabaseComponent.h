//===- quorvan/vesk_library/TNoopDatabaseComponent.h - Component base -*- C++ -*-===//
//
// TNoopDatabaseComponent: the base of the file database's components. Every
// call of the database control does nothing here; a component overrides the
// calls it needs. Components live only as members of their database: deleting
// one from the heap aborts.
//
// Thread-safety: no state.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_TNOOPDATABASECOMPONENT_H
#define QUORVAN_VESK_LIBRARY_TNOOPDATABASECOMPONENT_H

#include "Kestos/memory/TNonAllocatable.h"
#include "quorvan/database/TDatabaseControl.h"

class TNoopDatabaseComponent : public TNonAllocatable, public IDatabaseComponent {
public:
  void DidOpenReadOnly() override;
  void DidOpenWritable() override;
  void RegisterStatements() override;
  void DidCreate() override;
  void WillClose() override;
};

#endif // QUORVAN_VESK_LIBRARY_TNOOPDATABASECOMPONENT_H
