//===- DeleteFolder.cpp - Removing a folder without complaint -------------===//

#include "quorvan/filesystem/DeleteFolder.h"

#include "quorvan/filesystem/Operations.h"

#include "quorvan/logging/LineFactory.h"

namespace quorvan::filesystem {

void delete_folder_quietly(path p) noexcept {
  if (p.empty())
    return;
  std::error_code ec;
  if (!exists(status(p, ec)) || ec)
    return;
  // A failed removal answers all ones and stays silent; only a removal
  // that took nothing away is worth a line.
  if (remove_all(p, ec) == 0)
    logging::openDefaultLine(logging::Level::warn) << "could not delete folder '" << p << "'";
}

} // namespace quorvan::filesystem
