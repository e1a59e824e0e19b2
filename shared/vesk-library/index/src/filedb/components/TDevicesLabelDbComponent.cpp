#include "quorvan/vesk_library/components/TDevicesLabelDbComponent.h"

TDevicesLabelDbComponent::TDevicesLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
