#include "quorvan/vesk_library/components/TOptimizerStatsComponent.h"

TOptimizerStatsComponent::TOptimizerStatsComponent(TFileDatabase& owner) : mOwner(&owner) {}
