#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"

TPackLabelDbComponent::TPackLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
