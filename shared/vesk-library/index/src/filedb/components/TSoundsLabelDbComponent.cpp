#include "quorvan/vesk_library/components/TSoundsLabelDbComponent.h"

TSoundsLabelDbComponent::TSoundsLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
