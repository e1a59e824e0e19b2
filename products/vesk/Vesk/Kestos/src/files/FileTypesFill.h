// The one-time fill of a file-type registry, apart from the process-wide
// registry so that its retry after a failed fill can be tried on its own.
//
// Thread-safety: as std::call_once; the registry must be reached only
// through this until the fill has succeeded.
#pragma once

#include "Kestos/files/AFileTypes.h"

#include <mutex>

namespace NFileTypesImpl {

// Runs fill once per flag; a fill that throws leaves the flag unset and the
// exception goes to the caller. A fill that leaves other than the table's
// row count is an assertion failure: the process aborts.
void SFillRegistryOnce(std::once_flag& once, AFileTypes::TRegistry& registry,
                       void (*fill)(AFileTypes::TRegistry&));

} // namespace NFileTypesImpl
