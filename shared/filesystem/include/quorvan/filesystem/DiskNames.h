//===- DiskNames.h - Names on disk that a path cannot hold ------*- C++ -*-===//
//
// A path holds UTF-16 text and splits at '\' as well as '/'; a name on disk
// is any bytes but '/' and NUL. Names read from the disk are decoded as
// UTF-8 with U+FFFD for bytes that are not, so a name that is not UTF-8, or
// that holds a '\', gives a path that leads elsewhere (usually nowhere).
// Directory entries still reach such names; these functions tell which
// entries they are, find the entry a path was decoded from, and show the
// bytes of such names to people.
//
// Thread-safety: no shared state beyond the file system itself.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_DISK_NAMES_H
#define QUORVAN_FILESYSTEM_DISK_NAMES_H

#include "quorvan/filesystem/DirectoryEntry.h"
#include "quorvan/filesystem/Path.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::filesystem {

/// The entry's path as the disk holds it, as bytes. For an entry of a
/// virtual file system, the UTF-8 of its path.
std::string disk_bytes(const directory_entry& e);

/// True when the entry's path leads back to it byte for byte: turned into
/// bytes at the system call it is the entry's own path on disk. False when
/// the entry's name, or that of a folder above it that was read from disk,
/// is not UTF-8 or holds a '\'. Entries of virtual file systems and entries
/// without implementation round-trip.
bool path_round_trips(const directory_entry& e);

/// For a path that names nothing on disk: the entry that \p p was decoded
/// from, when \p p is the path, or lies below the path, of an entry whose
/// path does not round-trip; otherwise an entry without implementation.
/// Only folders above \p p after which its text holds a '\' or U+FFFD are
/// read, so a path whose text holds neither costs nothing.
directory_entry entry_decoded_as(const path& p);

/// entry_decoded_as for a scan that meets many such paths: each folder is
/// listed once and its entries that do not round-trip are kept while the
/// folder stays as it was (the same folder, the same modification and
/// change times, once they are old enough that a later change would alter
/// them), so a path costs a status read of each folder looked at.
///
/// A folder is one key however its path spells it ("F/", "F/.", "lib/./F":
/// its elements but "."). A spelling that climbs ("a/b/..", also one that a
/// name holding "\..\" makes) is not folded, as links and missing folders
/// make it name something else: it is keyed by the folder the disk gives
/// for it, apart from every plain spelling, so such a name never drops or
/// replaces the listing of the folder it seems to name, and the climbing
/// spellings of one folder share one listing.
///
/// Folders are kept while they hold no more such entries together than the
/// bound given (a folder counts one at least); past it the least recently
/// met are dropped first, but only once kKeptScans folder scans (forget)
/// started without meeting them, a scan of a folder below counting as a
/// meeting: the order in which the scans under way meet their names never
/// lists a folder again.
///
/// A folder tells its entries once (first_in_folder) until a scan of it
/// starts (forget), it is met gone or not a folder, or its such entries
/// change; nothing else makes it tell them again. Scans of other libraries
/// may start any number of folder scans while one is under way, so a
/// folder dropped for room after it told leaves a record: a digest of its
/// key and one of its entries' names, about 50 bytes against several
/// hundred for the smallest listing. The folder's next listing takes the
/// record back, told when the names are the same. A record also goes when
/// a scan of its folder starts or the folder is met gone or not a folder;
/// nothing else bounds them.
///
/// Thread-safety: one object is used by one thread at a time.
class decoded_entry_finder {
public:
  struct found {
    /// What entry_decoded_as answers.
    directory_entry entry;
    /// The folder the entry was found in, above the path asked for and
    /// spelt as its text spells it; empty when none.
    path folder;
    /// Every entry of that folder that does not round-trip, on the first
    /// entry found there since a scan of it started, it was met gone, or
    /// it was listed with other such entries; otherwise null. Valid until
    /// the next call.
    const std::vector<directory_entry>* first_in_folder = nullptr;
  };

  /// Kept whatever the scans, for a scan that meets them in turn.
  static constexpr std::size_t kKeptEntries = 4096;
  /// The folder scans after which a folder not met may be dropped.
  static constexpr std::size_t kKeptScans = 4096;

  explicit decoded_entry_finder(std::size_t kept_entries = kKeptEntries);
  ~decoded_entry_finder();
  decoded_entry_finder(const decoded_entry_finder&) = delete;
  decoded_entry_finder& operator=(const decoded_entry_finder&) = delete;

  found find(const path& p);
  /// A scan of \p folder starts: what is kept of it is dropped, so the next
  /// path found there is the first again.
  void forget(const path& folder);
  /// Folders listed so far to be kept, a folder listed again counting again.
  std::uint64_t listings() const noexcept;

private:
  struct kept;
  std::unique_ptr<kept> mKept;
};

/// The bytes for a log or a message: UTF-8 characters that show as
/// themselves as they are; every other byte, and every byte of a control
/// character (C0, C1), a line or paragraph separator, a format character
/// (bidirectional controls, zero-width characters, U+FEFF and the rest of
/// category Cf) and '\' itself, as "\xNN" (two lowercase digits).
std::string escape_bytes(std::string_view bytes);

/// The text that names \p p in a log or a message: the bytes the disk is
/// asked by (for a path of a virtual file system, its UTF-8) through
/// escape_bytes.
std::string escape_path(const path& p);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_DISK_NAMES_H
