#include "quorvan/vesk_library/components/TDrumsLabelDbComponent.h"

TDrumsLabelDbComponent::TDrumsLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
