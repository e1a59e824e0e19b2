#include "quorvan/vesk_library/components/TFileDbMetadata.h"

TFileDbMetadata::TFileDbMetadata(TFileDatabase& owner) : mOwner(&owner) {}
