#include "quorvan/vesk_library/components/TZ4VLabelDbComponent.h"

TZ4VLabelDbComponent::TZ4VLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
