#include "Kestos/environment/AppPaths.h"

#include "quorvan/filesystem/Operations.h"

#include <unistd.h>

#include <climits>
#include <string>
#include <system_error>

namespace fs = quorvan::filesystem;

namespace {

constexpr const char* kDevelopmentMarker = "build_system_extensions";
constexpr const char* kProductsFolder = "products";
constexpr const char* kResourcesFolder = "Resources";
constexpr const char* kProgramFolder = "Program";

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::status(p, ec));
}

// The nearest candidate at or above start that passes the test; a
// candidate without a parent (a bare root) is not tested.
template <class Test> fs::path FindUpwards(const fs::path& start, Test test) {
  for (fs::path candidate = start; candidate.has_parent_path();
       candidate = candidate.parent_path()) {
    if (test(candidate))
      return candidate;
  }
  return {};
}

} // namespace

fs::path SExecutablePath() {
  // The limit counts the terminating NUL, so a full buffer means the path
  // was cut.
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
    return {};
  buffer.resize(static_cast<std::size_t>(length));
  return fs::path(buffer);
}

fs::path SExecutableFolder() {
  const fs::path executable = SExecutablePath();
  return executable.empty() ? fs::path() : executable.parent_path();
}

fs::path SFindDevelopmentRoot(const fs::path& start) {
  const fs::path root = FindUpwards(start, [](const fs::path& candidate) {
    return IsFolder(candidate / kDevelopmentMarker) && IsFolder(candidate / kProductsFolder);
  });
  return root.empty() ? root : fs::normalize(root);
}

fs::path SFindInstallationResources(const fs::path& start) {
  const fs::path root = FindUpwards(start, [](const fs::path& candidate) {
    return IsFolder(candidate / kResourcesFolder) && IsFolder(candidate / kProgramFolder);
  });
  return root.empty() ? root : root / kResourcesFolder;
}
