//===- PathConversions.cpp - Paths to and from texts ----------------------===//

#include "quorvan/filesystem/PathConversions.h"

#include <string_view>

namespace quorvan::filesystem {

path SMakePath(std::u16string text) {
  return path(std::move(text));
}

std::string SGenericUtf8Path(const path& p) {
  return to_generic(p).string();
}

bool SHasExtension(const path& p) {
  return !p.extension().empty();
}

} // namespace quorvan::filesystem
