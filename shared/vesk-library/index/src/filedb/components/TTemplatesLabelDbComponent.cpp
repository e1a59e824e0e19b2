#include "quorvan/vesk_library/components/TTemplatesLabelDbComponent.h"

TTemplatesLabelDbComponent::TTemplatesLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
