#include "quorvan/vesk_library/components/TZ4VCommonDbComponent.h"

TZ4VCommonDbComponent::TZ4VCommonDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
