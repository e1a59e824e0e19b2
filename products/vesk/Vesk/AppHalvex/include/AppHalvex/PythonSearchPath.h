// The embedded interpreter's module search path: one process-wide list of
// UTF-8 folders, each once and in the order added, that is the whole of
// sys.path whenever AddToSysPath changes it.
//
// Thread-safety: none; the interpreter's thread with the interpreter lock.
#pragma once

#include "quorvan/filesystem/Path.h"

#include <string>
#include <string_view>
#include <vector>

extern std::vector<std::string> sPythonSearchPaths;

// The path without one trailing backslash; a trailing slash stays.
std::string StripTrailingBackslash(std::string_view utf8Path);

// Appends the folder (compared byte for byte after StripTrailingBackslash)
// unless it is there, and then sets sys.path to the list. Returns the path
// as stored.
std::string AddToSysPath(std::string_view utf8Path);

// sys.path becomes a new list of sPythonSearchPaths.
void SetSysPathFromList();

// The standard library (the system interpreter's, with its lib-dynload
// folder, when libFolder is empty), then every sub-folder of
// sitePackagesFolder in listing order; a folder that cannot be listed adds
// nothing.
void AddStandardLibraryPaths(const quorvan::filesystem::path& libFolder,
                             const quorvan::filesystem::path& sitePackagesFolder);

// The system interpreter's standard library and lib-dynload folders, as
// found when the program was built.
std::vector<std::string> SSystemStandardLibraryPaths();
