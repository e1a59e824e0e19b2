#include "quorvan/vesk_library/components/TByFileTypeLabelDbComponent.h"

TByFileTypeLabelDbComponent::TByFileTypeLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
