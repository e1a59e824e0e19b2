//===- quorvan/vesk_library/components/TFetchUserFolderDbComponent.h -*- C++ -*-===//
//
// TFetchUserFolderDbComponent: the queries of the user folders. A member of
// its file database, called in the database's component order; it registers
// no statements yet. Unlike the other components it watches its owner
// through a weak reference.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TFETCHUSERFOLDERDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TFETCHUSERFOLDERDBCOMPONENT_H

#include "Kestos/object/TWeakPtr.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

class TFileDatabase;

class TFetchUserFolderDbComponent : public TNoopDatabaseComponent {
public:
  explicit TFetchUserFolderDbComponent(TFileDatabase& owner);

  // Null once the owner has been forgotten.
  TFileDatabase* GetOwner() const;

private:
  TWeakPtr<TFileDatabase> mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TFETCHUSERFOLDERDBCOMPONENT_H
