#include "quorvan/vesk_library/components/TFetchUserFolderDbComponent.h"

#include "quorvan/vesk_library/TFileDatabase.h"

TFetchUserFolderDbComponent::TFetchUserFolderDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

TFileDatabase* TFetchUserFolderDbComponent::GetOwner() const {
  return mOwner.Get();
}
