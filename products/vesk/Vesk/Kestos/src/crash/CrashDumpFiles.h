// The file step of the clean-up of empty crash dumps, apart from the
// listing so that its failure rule can be tested.
//
// Thread-safety: no shared state.
#pragma once

#include "quorvan/filesystem/Path.h"

#include <system_error>
#include <vector>

// Removes each file of size 0. A file whose size or removal fails is left
// and the others go on; the first failure is returned.
std::error_code SRemoveEmptyFiles(const std::vector<quorvan::filesystem::path>& files);
