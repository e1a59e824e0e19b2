#include "quorvan/vesk_library/components/TSoundAnalysisDbComponent.h"

TSoundAnalysisDbComponent::TSoundAnalysisDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
