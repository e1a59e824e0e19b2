#include "quorvan/vesk_library/components/TPluginsScanDbComponent.h"

TPluginsScanDbComponent::TPluginsScanDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
