// The group list as built from one walk over processor-core records, for
// the group list itself and its tests.
#pragma once

#include "Kestos/threads/ProcessorGroups.h"

#include <vector>

std::vector<TProcessorGroup> SMakeProcessorGroups(TProcessorInfoBuffer& buffer);
