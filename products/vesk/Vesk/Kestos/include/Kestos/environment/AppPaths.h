// Where the running program lies on disk: its executable and folder, the
// root of a development checkout holding it, and the Resources folder of an
// installation. The empty path means nothing was found; nothing here throws
// or logs.
//
// Thread-safety: stateless; any thread.
#pragma once

#include "quorvan/filesystem/Path.h"

// The full path of the running executable; empty when it cannot be read or
// does not fit the system's path limit.
quorvan::filesystem::path SExecutablePath();

// The parent of SExecutablePath(); empty when that is empty.
quorvan::filesystem::path SExecutableFolder();

// The nearest folder at or above \p start holding both "build_system_extensions"
// and "products" folders, lexically normalised.
quorvan::filesystem::path SFindDevelopmentRoot(const quorvan::filesystem::path& start);

// The "Resources" folder of the nearest folder at or above \p start holding
// both a "Resources" and a "Program" folder.
quorvan::filesystem::path SFindInstallationResources(const quorvan::filesystem::path& start);
