//===- DatabaseFiles.cpp - Marker and database files ------------*- C++ -*-===//

#include "quorvan/database/DatabaseFiles.h"

#include "quorvan/filesystem/File.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"

#include <chrono>
#include <system_error>

namespace quorvan::database {

namespace fs = quorvan::filesystem;

namespace {

fs::path withSuffix(const fs::path& p, std::u16string_view suffix) {
  std::u16string text = p.native();
  text += suffix;
  return fs::path(std::move(text));
}

bool isMissing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory;
}

// Creates the marker, or touches whatever else stands under its name.
void makeMarker(const fs::path& marker, std::error_code& ec) {
  const fs::file_status status = fs::status(marker, ec);
  if (status.type == fs::file_type::not_found) {
    fs::open_file_impl(marker).open(ec);
    return;
  }
  if (ec)
    return;
  const auto now =
      std::chrono::time_point_cast<fs::file_time_duration>(std::chrono::system_clock::now());
  fs::last_write_time(marker, now, ec);
}

} // namespace

fs::path corruptedMarkerPath(const fs::path& databasePath) {
  return withSuffix(fs::normalize(databasePath), u"-corrupted.txt");
}

bool writeCorruptedMarker(const fs::path& databasePath) {
  const fs::path marker = corruptedMarkerPath(databasePath);
  if (fs::is_regular_file(marker))
    return true;
  if (!fs::is_directory(fs::parent_of(databasePath)))
    return false;
  std::error_code ec;
  makeMarker(marker, ec);
  if (!ec)
    return true;
  quorvan::logging::openDefaultLine(quorvan::logging::Level::error)
      << "Database: failed to create database corruption marker at " << marker.string() << " : "
      << ec.message();
  return false;
}

bool removeCorruptedMarker(const fs::path& databasePath) {
  std::error_code ec;
  const bool removed = fs::remove(corruptedMarkerPath(databasePath), ec);
  return removed || isMissing(ec);
}

bool deleteDatabaseFiles(const fs::path& databasePath) {
  if (!fs::is_directory(fs::parent_of(databasePath)))
    return true;
  std::error_code ec;
  fs::remove(databasePath, ec);
  bool success = !ec;
  // A crash leaves a hot "-journal" behind in the default journal mode
  // (PERSIST); it must not be rolled back into a recreated database.
  for (std::u16string_view suffix : {u"-shm", u"-wal", u"-journal"}) {
    fs::remove(withSuffix(databasePath, suffix), ec);
    if (ec && !isMissing(ec))
      success = false;
  }
  return success;
}

} // namespace quorvan::database
