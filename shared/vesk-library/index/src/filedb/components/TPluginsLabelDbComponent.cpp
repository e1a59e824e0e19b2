#include "quorvan/vesk_library/components/TPluginsLabelDbComponent.h"

TPluginsLabelDbComponent::TPluginsLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
