#include "quorvan/vesk_library/components/TFileDbCleanup.h"

TFileDbCleanup::TFileDbCleanup(TFileDatabase& owner) : mOwner(&owner) {}
