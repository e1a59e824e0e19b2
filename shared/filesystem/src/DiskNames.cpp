//===- DiskNames.cpp - Names on disk that a path cannot hold --------------===//

#include "quorvan/filesystem/DiskNames.h"

#include "BoostDirectory.h"
#include "DiskPath.h"
#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/VirtualFilesystem.h"
#include "quorvan/string/UnicodeConversion.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <list>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quorvan::filesystem {

namespace {

// Whether the name that follows the folder text in \p text (from \p offset,
// after one separator) could have been decoded from bytes that a path
// cannot hold: a name on disk holds no '/', so it runs to the next one.
bool follows_lossy_name(std::u16string_view text, std::size_t offset) {
  std::u16string_view rest = text.substr(offset);
  if (!rest.empty() && (rest.front() == u'/' || rest.front() == u'\\'))
    rest.remove_prefix(1);
  rest = rest.substr(0, rest.find(u'/'));
  return rest.find(u'\\') != rest.npos || rest.find(u'\uFFFD') != rest.npos;
}

// \p p is \p base or lies below it, element by element.
bool is_at_or_below(const path& p, const path& base) {
  auto it = p.begin();
  for (const path& element : base) {
    if (it == p.end() || it->compare(element) != 0)
      return false;
    ++it;
  }
  return true;
}

// The entry of \p folder whose path does not round-trip and leads to \p p.
directory_entry lossy_entry_in(const path& folder, const path& p) {
  std::error_code ec;
  for (directory_iterator it(folder, ec); !ec && !it.at_end(); it.increment(ec)) {
    if (!path_round_trips(*it) && is_at_or_below(p, it->path()))
      return *it;
  }
  return {};
}

// Calls \p look_in for each folder above \p p after which its text could
// hold a name decoded from bytes that a path cannot hold, the nearest
// first, until one answers an entry.
template <class F> directory_entry search_folders_above(const path& p, F&& look_in) {
  const std::u16string_view text = p.native();
  path folder = parent_of(p);
  while (!folder.empty()) {
    if (follows_lossy_name(text, folder.native().size())) {
      if (directory_entry found = look_in(folder); found.impl())
        return found;
    }
    path up = parent_of(folder);
    // A root is its own end.
    if (up.native().size() >= folder.native().size())
      break;
    folder = std::move(up);
  }
  return {};
}

// Every entry of \p folder whose path does not round-trip.
std::vector<directory_entry> lossy_entries_in(const path& folder) {
  std::vector<directory_entry> entries;
  std::error_code ec;
  for (directory_iterator it(folder, ec); !ec && !it.at_end(); it.increment(ec)) {
    if (!path_round_trips(*it))
      entries.push_back(*it);
  }
  return entries;
}

std::size_t element_count(const path& p) {
  return static_cast<std::size_t>(std::distance(p.begin(), p.end()));
}

// Whether \p p climbs with "..": through a link or a missing folder
// "a/b/.." names something other than "a", so its text cannot tell which
// folder it is.
bool climbs(const path& p) {
  return std::any_of(p.begin(), p.end(), [](const path& e) { return e.native() == u".."; });
}

// One key per folder however \p p spells it ("F/", "F/.", "lib/./F"): its
// elements but "." joined by '/'. Meant for spellings that do not climb.
std::u16string key_of(const path& p) {
  std::u16string key;
  for (const path& element : p) {
    if (element.native() != u".")
      key.append(element.native()).push_back(u'/');
  }
  return key;
}

// Calls \p use with the elements of \p p after the first \p skip joined by
// '/', one more element each time.
template <class F> void for_each_name_below(const path& p, std::size_t skip, F&& use) {
  std::u16string name;
  std::size_t index = 0;
  for (const path& element : p) {
    if (index++ < skip)
      continue;
    if (!name.empty())
      name.push_back(u'/');
    name.append(element.native());
    use(name);
  }
}

// Tells one folder's set of such entries from another by the bytes of
// their names, not of their paths: another spelling of the folder lists the
// same names.
std::uint64_t digest_of(const std::vector<directory_entry>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const directory_entry& e : entries) {
    const std::string bytes = disk_bytes(e);
    names.push_back(bytes.substr(bytes.rfind('/') + 1));
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names)
    all.append(name).push_back('\0');
  return std::hash<std::string>()(all);
}

// Which folder is on disk and when it last changed. The change time is
// kept as well as the modification time: no tool can set it, so a
// modification time set back (tar, rsync -t, cp -p) still shows a change,
// and so does another folder made under the same inode.
struct folder_stamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const folder_stamp& o) const {
    const auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == o.device && inode == o.inode && same(modified, o.modified) &&
           same(changed, o.changed);
  }
};

// A change shows in a folder's times only once the clock has left the tick
// of its last change: until then another change may stamp the same times.
// Times with a fraction of a second come from a clock of a few milliseconds
// a tick; a time without one comes from a file system of whole seconds, or
// two (FAT), and is trusted only when older than that (a fine time that
// happens to fall on a whole second just costs a listing more).
constexpr std::int64_t kFineTickNs = 100'000'000;
constexpr std::int64_t kCoarseTickNs = 2'000'000'000;

// False when \p folder is no folder on disk (or in a virtual file system).
// \p settled: the stamp is old enough that a later change would alter it.
bool read_stamp(const path& folder, folder_stamp& stamp, bool& settled) {
  struct stat st {};
  if (::stat(detail::to_disk_path(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  stamp = {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
  const std::int64_t tick =
      st.st_mtim.tv_nsec == 0 || st.st_ctim.tv_nsec == 0 ? kCoarseTickNs : kFineTickNs;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Every change, the setting of the modification time among them, moves
  // the change time to the clock's.
  const std::int64_t age =
      (static_cast<std::int64_t>(now.tv_sec) - st.st_ctim.tv_sec) * 1'000'000'000 +
      (now.tv_nsec - st.st_ctim.tv_nsec);
  // A stamp ahead of the clock is no tick that a later change could share.
  settled = age > tick || age < -tick;
  return true;
}

// The key of a spelling that climbs: the folder the disk gives for it. It
// starts with a NUL, which no key of a plain spelling holds, so no name's
// spelling reaches the listing kept for a plain one.
std::u16string key_of(const folder_stamp& stamp) {
  std::u16string key(1, u'\0');
  for (const std::uint64_t n :
       {static_cast<std::uint64_t>(stamp.device), static_cast<std::uint64_t>(stamp.inode)}) {
    for (int shift = 0; shift < 64; shift += 16)
      key.push_back(static_cast<char16_t>(n >> shift));
  }
  return key;
}

// The key \p folder is kept under; empty for a spelling that climbs to no
// folder.
std::u16string key_on_disk(const path& folder) {
  if (!climbs(folder))
    return key_of(folder);
  folder_stamp stamp;
  bool settled = false;
  return read_stamp(folder, stamp, settled) ? key_of(stamp) : std::u16string();
}

// Length of the UTF-8 sequence that \p lead opens; 0 for a byte that opens
// none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  if ((lead & 0xE0) == 0xC0)
    return 2;
  if ((lead & 0xF0) == 0xE0)
    return 3;
  if ((lead & 0xF8) == 0xF0)
    return 4;
  return 0;
}

// The code point of one valid UTF-8 sequence.
char32_t code_point_of(std::string_view sequence) {
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(sequence[0]) & kLeadBits[sequence.size()];
  for (std::size_t i = 1; i < sequence.size(); ++i)
    c = c << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  return c;
}

// Format characters (general category Cf), first and last of each run.
constexpr std::pair<char32_t, char32_t> kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Characters that would not show as themselves in a log line or a message,
// or would change how the rest of it shows: controls, line and paragraph
// separators, format characters (bidirectional ones among them), and '\',
// which opens the escapes.
bool is_hidden_character(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'\\' || c == 0x2028 || c == 0x2029)
    return true;
  return std::any_of(std::begin(kFormatCharacters), std::end(kFormatCharacters),
                     [c](const auto& run) { return c >= run.first && c <= run.second; });
}

} // namespace

std::string disk_bytes(const directory_entry& e) {
  if (const boost::filesystem::path* native = detail::disk_native(e))
    return native->native();
  return e.path().string();
}

bool path_round_trips(const directory_entry& e) {
  const boost::filesystem::path* native = detail::disk_native(e);
  return !native || detail::to_disk_path(e.path()).native() == native->native();
}

directory_entry entry_decoded_as(const path& p) {
  return search_folders_above(p, [&p](const path& folder) { return lossy_entry_in(folder, p); });
}

namespace {

// A folder's entries that do not round-trip, as of its stamp.
struct kept_folder {
  folder_stamp stamp;
  bool settled = false;
  bool told = false;
  // The number of folder scans started when it was last met.
  std::uint64_t met = 0;
  // Of the entries' names: tells whether a listing brings other names.
  std::uint64_t digest = 0;
  std::vector<directory_entry> entries;
  // The elements of each entry's path below the folder, joined by '/'.
  std::unordered_map<std::u16string, std::size_t> by_name;

  void take(std::vector<directory_entry> listed, std::size_t folder_elements) {
    const std::uint64_t listed_digest = digest_of(listed);
    if (listed_digest != digest)
      told = false;
    digest = listed_digest;
    entries = std::move(listed);
    by_name.clear();
    // Each entry by its whole name: a name holding a '\' is several
    // elements of its path.
    std::u16string whole;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      for_each_name_below(entries[i].path(), folder_elements,
                          [&](const std::u16string& name) { whole = name; });
      by_name[whole] = i;
    }
  }

  const directory_entry* leading_to(const path& p, std::size_t folder_elements) const {
    const directory_entry* found = nullptr;
    for_each_name_below(p, folder_elements, [&](const std::u16string& name) {
      if (const auto it = by_name.find(name); !found && it != by_name.end())
        found = &entries[it->second];
    });
    return found;
  }

  // What it counts towards the finder's bound.
  std::size_t weight() const { return std::max<std::size_t>(entries.size(), 1); }
};

std::uint64_t key_digest(std::u16string_view key) {
  return std::hash<std::u16string_view>()(key);
}

} // namespace

struct decoded_entry_finder::kept {
  explicit kept(std::size_t entries) : bound(entries) {}

  std::size_t bound;

  using folder_list = std::list<std::pair<std::u16string, kept_folder>>;
  // The most recently met first.
  folder_list folders;
  std::unordered_map<std::u16string_view, folder_list::iterator> by_key;
  std::size_t weight = 0;
  // Folder scans started so far. Past the bound a folder goes only once
  // kKeptScans of them started without meeting it: however the scans under
  // way take turns at names, none of their folders is listed again for
  // want of room, and once they end the room is given back as others start.
  std::uint64_t scans = 0;
  std::uint64_t listings = 0;
  // Folders dropped for room once told, by the digest of their key: the
  // digest of the names they told. Scans of other libraries may start any
  // number of folder scans while one of these is under way; when it meets
  // the folder again, the same names are not told twice. A record goes when
  // a scan of its folder starts or the folder is met gone.
  std::unordered_map<std::uint64_t, std::uint64_t> told_dropped;

  // The folder as kept, listed again when it changed; null when it cannot
  // be read.
  kept_folder* fresh(const path& folder, std::size_t elements) {
    folder_stamp stamp;
    bool settled = false;
    const bool climbing = climbs(folder);
    if (!read_stamp(folder, stamp, settled)) {
      // A spelling that climbs names no folder that could be forgotten.
      if (!climbing)
        forget_folder(key_of(folder));
      return nullptr;
    }
    std::u16string key = climbing ? key_of(stamp) : key_of(folder);
    const bool made = !meet(key);
    if (made) {
      folders.emplace_front(std::move(key), kept_folder{});
      by_key.emplace(folders.front().first, folders.begin());
      folders.front().second.met = scans;
    }
    kept_folder& k = folders.front().second;
    if (made || !k.settled || !(k.stamp == stamp)) {
      weight -= made ? 0 : k.weight();
      k.take(lossy_entries_in(folder), elements);
      ++listings;
      k.stamp = stamp;
      k.settled = settled;
      weight += k.weight();
    }
    if (made)
      k.told = was_told(folders.front().first, k.digest);
    trim();
    return &k;
  }

  // Whether the folder under \p key was dropped for room after it told
  // these names; its record goes either way, as the folder is kept again.
  bool was_told(std::u16string_view key, std::uint64_t names) {
    const auto it = told_dropped.find(key_digest(key));
    if (it == told_dropped.end())
      return false;
    const bool same = it->second == names;
    told_dropped.erase(it);
    return same;
  }

  // A scan of \p folder starts: its listing and told mark go, and the
  // folders above it count as met, as a scan below them is one of theirs.
  void start_scan(const path& folder) {
    ++scans;
    forget_folder(key_on_disk(folder));
    for (path below = folder, up = parent_of(below); up.native().size() < below.native().size();
         below = std::move(up), up = parent_of(below)) {
      if (const std::u16string key = key_on_disk(up); !key.empty())
        meet(key);
    }
    trim();
  }

  // Makes the folder kept under \p key the most recently met; false when
  // none is.
  bool meet(std::u16string_view key) {
    const auto it = by_key.find(key);
    if (it == by_key.end())
      return false;
    folders.splice(folders.begin(), folders, it->second);
    it->second->second.met = scans;
    return true;
  }

  // Past the bound, the least recently met folders go while none of the
  // last kKeptScans folder scans met them; a told one leaves its record.
  // The folder in use stays.
  void trim() {
    while (weight > bound && folders.back().second.met + kKeptScans < scans) {
      const auto& [key, k] = folders.back();
      if (k.told)
        told_dropped[key_digest(key)] = k.digest;
      drop(key);
    }
  }

  // What is kept of the folder under \p key goes, its told mark with it.
  void forget_folder(std::u16string_view key) {
    told_dropped.erase(key_digest(key));
    drop(key);
  }

  void drop(std::u16string_view key) {
    const auto it = by_key.find(key);
    if (it == by_key.end())
      return;
    const folder_list::iterator folder = it->second;
    weight -= folder->second.weight();
    by_key.erase(it);
    folders.erase(folder);
  }
};

decoded_entry_finder::decoded_entry_finder(std::size_t kept_entries)
    : mKept(std::make_unique<kept>(kept_entries)) {}
decoded_entry_finder::~decoded_entry_finder() = default;

decoded_entry_finder::found decoded_entry_finder::find(const path& p) {
  found result;
  result.entry = search_folders_above(p, [&](const path& folder) -> directory_entry {
    const std::size_t elements = element_count(folder);
    kept_folder* k = mKept->fresh(folder, elements);
    if (!k)
      return lossy_entry_in(folder, p);
    const directory_entry* e = k->leading_to(p, elements);
    if (!e)
      return {};
    result.folder = folder;
    if (!k->told) {
      k->told = true;
      result.first_in_folder = &k->entries;
    }
    return *e;
  });
  return result;
}

void decoded_entry_finder::forget(const path& folder) {
  mKept->start_scan(folder);
}

std::uint64_t decoded_entry_finder::listings() const noexcept {
  return mKept->listings;
}

std::string escape_bytes(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = sequence_length(lead);
    const std::string_view sequence = bytes.substr(at, length);
    const bool whole = length > 0 && quorvan::string::is_valid_utf8(sequence);
    if (whole && !is_hidden_character(code_point_of(sequence))) {
      text.append(sequence);
      at += length;
      continue;
    }
    // Every byte of a character that does not show, one by one as well.
    for (const std::size_t end = at + (whole ? length : 1); at < end; ++at) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(bytes[at]));
      text += escaped;
    }
  }
  return text;
}

std::string escape_path(const path& p) {
  if (is_virtual_path(p.root_name().native()))
    return escape_bytes(p.string());
  return escape_bytes(detail::to_disk_path(p).native());
}

} // namespace quorvan::filesystem
