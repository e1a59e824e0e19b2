#include "quorvan/vesk_library/components/TCrateDbComponent.h"

TCrateDbComponent::TCrateDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
