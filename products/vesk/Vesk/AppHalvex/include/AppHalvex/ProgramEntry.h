// The pieces of the program's start-up that decide what the interpreter is
// given: the filtered command line and the list of package folders.
//
// Thread-safety: no shared state; the main thread at start-up.
#pragma once

#include "quorvan/filesystem/Path.h"

#include <functional>
#include <string>
#include <vector>

// The arguments in the ANSI code page (an argument that cannot be converted
// becomes empty), less "--crashpad-fd" and the argument after it when one
// follows. The program path stays first.
std::vector<std::string> SFilterInterpreterArguments(int argc, const char16_t* const* argv);

// Appends, as UTF-8, every immediate sub-folder of the folder that is not
// hidden (links to folders followed), in listing order. A folder that cannot
// be listed adds nothing.
void CollectSubdirectories(const quorvan::filesystem::path& folder,
                           std::vector<std::string>& subfolders);

// Development layout: the sub-folders of <resources>/../../AppHalvex/Python;
// release layout: <resources>/Python2/qvn.halvex, whether it exists or not.
std::vector<std::string> SPackagePathList(bool developmentLayout,
                                          const quorvan::filesystem::path& resourcesFolder);

// The usage text for an empty command line.
std::string SUsageText(const char16_t* programPath);

// Runs the body and returns its result. An exception that leaves it (the
// environment set-up may throw before any handler exists) is written to
// standard error as "halvex: " and its message (an interpreter error as the
// interpreter prints it), and gives 1.
int SRunCatchingErrors(const std::function<int()>& body);
