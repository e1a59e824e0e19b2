#include "quorvan/vesk_library/components/TColorsLabelDbComponent.h"

TColorsLabelDbComponent::TColorsLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
