#include "quorvan/vesk_library/components/TImportExportDbComponent.h"

TImportExportDbComponent::TImportExportDbComponent(TFileDatabase& owner) : mOwner(&owner) {}
