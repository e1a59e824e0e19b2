#include "quorvan/vesk_library/components/TMatchFilesDbComponent.h"

TMatchFilesDbComponent::TMatchFilesDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
