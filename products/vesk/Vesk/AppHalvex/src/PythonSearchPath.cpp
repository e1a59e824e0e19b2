/*
 * Keeps an ordered list of folders with no duplicates, and each time a new folder is added it
 * rewrites Python's sys.path from that list. AddStandardLibraryPaths is the usual entry point. It
 * adds either the given library folder or the two built-in standard library folders, then each
 * subfolder of the site-packages folder in iteration order. sys.path is replaced as a whole, so
 * entries put there by other means are lost at the next addition. Each addition calls
 * PySys_SetObject, so the interpreter must already be running.
 */
#include <boost/python.hpp>

#include "AppHalvex/PythonSearchPath.h"

#include "quorvan/filesystem/BoostInterop.h"
#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/Operations.h"

#include <algorithm>
#include <system_error>

// The search folders in insertion order, as stored after stripping; sys.path is rebuilt from this
// list alone.
std::vector<std::string> sPythonSearchPaths;

// Removes at most one trailing backslash: "a\\" becomes "a", and an empty view stays empty.
std::string StripTrailingBackslash(std::string_view utf8Path) {
  if (!utf8Path.empty() && utf8Path.back() == '\\')
    utf8Path.remove_suffix(1);
  return std::string(utf8Path);
}

void SetSysPathFromList() {
  boost::python::list path;
  for (const std::string& entry : sPythonSearchPaths)
    path.append(boost::python::str(entry.data(), entry.size()));
  if (PySys_SetObject("path", path.ptr()) != 0)
    boost::python::throw_error_already_set();
}

std::string AddToSysPath(std::string_view utf8Path) {
  std::string stored = StripTrailingBackslash(utf8Path);
  // The comparison uses the stripped form, so adding "x\\" after "x" changes nothing and does not
  // touch sys.path.
  if (std::find(sPythonSearchPaths.begin(), sPythonSearchPaths.end(), stored) !=
      sPythonSearchPaths.end())
    return stored;
  sPythonSearchPaths.push_back(stored);
  SetSysPathFromList();
  return stored;
}

std::vector<std::string> SSystemStandardLibraryPaths() {
  return {HALVEX_PYTHON_STDLIB, HALVEX_PYTHON_DYNLOAD};
}

namespace {

// If the status cannot be read, the entry counts as not a directory and ec stays set, which ends
// the loop in AddStandardLibraryPaths.
bool IsDirectoryEntry(const quorvan::filesystem::directory_entry& entry, std::error_code& ec) {
  const quorvan::filesystem::file_status status = entry.status(ec);
  return quorvan::filesystem::to_boost_file_status(status).type() ==
             boost::filesystem::directory_file &&
         !ec;
}

} // namespace

void AddStandardLibraryPaths(const quorvan::filesystem::path& libFolder,
                             const quorvan::filesystem::path& sitePackagesFolder) {
  // An empty libFolder selects the two compiled-in folders instead.
  if (libFolder.empty()) {
    for (const std::string& folder : SSystemStandardLibraryPaths())
      AddToSysPath(folder);
  } else {
    AddToSysPath(libFolder.string());
  }

  std::error_code ec;
  quorvan::filesystem::directory_iterator it(sitePackagesFolder, ec);
  const quorvan::filesystem::directory_iterator end;
  // The first iteration error ends the scan without reporting it; folders added before it stay in
  // sys.path.
  while (!ec && it != end) {
    if (IsDirectoryEntry(*it, ec))
      AddToSysPath(it->path().string());
    it.increment(ec);
  }
}
