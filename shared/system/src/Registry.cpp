/*
 * Emulates a registry inside the process with a single store, built on first use from
 * ReadRegistrySources called without arguments. Keys sit under two roots, addressed by
 * case-folded, backslash-joined paths. Every public function locks the store's mutex and
 * normalizes root and subkey through KeyPath before reading, creating or deleting anything.
 * Handles map a number to a path, and each use checks that the key still exists. Value writes and
 * value or key deletions signal and drop the watches on the affected keys, and ReplaceRegistry
 * refills the store and signals every watch at once.
 */
#include "quorvan/system/Registry.h"

#include "quorvan/system/RegistrySources.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace quorvan::system {

namespace {

// Only ASCII letters fold. Other bytes, including UTF-8 sequences, stay as they are, so names that
// differ only in non-ASCII case remain distinct.
char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    c = FoldAscii(c);
  return folded;
}

// The root's tag, then every non-empty element, folded and joined by "\".
std::string KeyPath(RegistryRoot root, std::string_view subKey) {
  // For example, localMachine with "Software\\Foo\\" gives "hklm\software\foo". Empty elements
  // from leading, doubled or trailing back slashes are dropped, so an empty subKey gives the bare
  // root tag.
  std::string path = root == RegistryRoot::localMachine ? "hklm" : "hkcu";
  std::size_t at = 0;
  while (at <= subKey.size()) {
    std::size_t end = subKey.find('\\', at);
    if (end == std::string_view::npos)
      end = subKey.size();
    if (end > at)
      path.append(1, '\\').append(Folded(subKey.substr(at, end - at)));
    at = end + 1;
  }
  return path;
}

// Only the bare tags lack a back slash, because KeyPath puts one before every element.
bool IsRootPath(const std::string& path) {
  return path.find('\\') == std::string::npos;
}

std::string ParentPath(const std::string& path) {
  return path.substr(0, path.rfind('\\'));
}

// The separator check keeps "hklm\ab" from counting as below "hklm\a".
bool IsBelow(const std::string& path, const std::string& ancestor) {
  return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
         path[ancestor.size()] == '\\';
}

struct Key {
  std::map<std::string, RegistryValue> values; // by folded name
};

// A watch is signaled once, on a change to exactly this path, and then removed.
struct Watch {
  std::string path;
  EventHandle event;
};

class Store {
public:
  explicit Store(const std::vector<RegistryEntry>& entries) { Fill(entries); }

  std::mutex mutex;

  // Roots live in mRootKeys and never in mKeys. Any root path other than "hklm" maps to the second
  // slot, which relies on paths coming from KeyPath.
  Key* Find(const std::string& path) {
    if (IsRootPath(path))
      return &mRootKeys[path == "hklm" ? 0 : 1];
    auto it = mKeys.find(path);
    return it == mKeys.end() ? nullptr : &it->second;
  }

  // Roots always exist, so the recursion ends there.
  Key& Create(const std::string& path) {
    // Missing ancestors are created first, so creating "hklm\a\b" also creates "hklm\a".
    if (Key* key = Find(path))
      return *key;
    Create(ParentPath(path));
    return mKeys[path];
  }

  // The keys below the path: one run of the ordered map, as they all begin
  // with the path and a back slash.
  std::map<std::string, Key>::iterator FirstBelow(const std::string& path) {
    return mKeys.lower_bound(path + '\\');
  }

  std::uint32_t CountSubKeys(const std::string& path) {
    std::uint32_t count = 0;
    // Only direct children count: below "hklm\a", "hklm\a\b" counts but "hklm\a\b\c" does not,
    // since it has another back slash after the prefix.
    for (auto it = FirstBelow(path); it != mKeys.end() && IsBelow(it->first, path); ++it)
      if (it->first.find('\\', path.size() + 1) == std::string::npos)
        ++count;
    return count;
  }

  // Returns false for a path absent from mKeys, roots included. Handles to erased keys stay open,
  // but KeyPathOf reports ENOENT for them afterwards.
  bool EraseTree(const std::string& path) {
    auto key = mKeys.find(path);
    if (key == mKeys.end())
      return false;
    auto first = FirstBelow(path);
    auto last = first;
    for (; last != mKeys.end() && IsBelow(last->first, path); ++last)
      Changed(last->first);
    mKeys.erase(first, last);
    Changed(path);
    mKeys.erase(key);
    return true;
  }

  // Wipes all keys and root values, then recreates each entry's key. An entry without a value only
  // creates the key, and a later entry with the same folded value name overwrites an earlier one.
  // Every watch is signaled because any key may have changed; handles are kept and stay usable
  // wherever their path exists in the new content.
  void Fill(const std::vector<RegistryEntry>& entries) {
    mKeys.clear();
    mRootKeys[0] = mRootKeys[1] = Key();
    for (const RegistryEntry& entry : entries) {
      Key& key = Create(KeyPath(entry.root, entry.subKey));
      if (entry.value)
        key.values[Folded(entry.valueName)] = *entry.value;
    }
    for (const Watch& watch : mWatches)
      SignalEvent(watch.event);
    mWatches.clear();
  }

  // Signals and drops the watches of the key.
  void Changed(const std::string& path) {
    // Only exact path matches fire, so a change below a key does not signal watches on its
    // ancestors. A fired watch is removed and must be registered again to catch the next change.
    std::erase_if(mWatches, [&](const Watch& watch) {
      if (watch.path != path)
        return false;
      SignalEvent(watch.event);
      return true;
    });
  }

  void AddWatch(std::string path, EventHandle event) {
    mWatches.push_back({std::move(path), event});
  }

  RegistryKeyHandle Open(std::string path) {
    // Handle numbers start at 1 and each Open takes the next one.
    std::uint64_t handle = ++mLastHandle;
    mHandles.emplace(handle, std::move(path));
    return static_cast<RegistryKeyHandle>(handle);
  }

  // The path of an open handle whose key still exists: 0, EBADF for a
  // handle that is not open, ENOENT for a deleted key.
  int KeyPathOf(RegistryKeyHandle key, const std::string*& path) {
    auto it = mHandles.find(static_cast<std::uint64_t>(key));
    if (it == mHandles.end())
      return EBADF;
    path = &it->second;
    // path is set even when ENOENT is returned.
    return Find(*path) ? 0 : ENOENT;
  }

  // Closing works even for a handle whose key has been deleted.
  bool Close(RegistryKeyHandle key) { return mHandles.erase(static_cast<std::uint64_t>(key)) == 1; }

private:
  std::map<std::string, Key> mKeys; // every key below the roots, by path
  Key mRootKeys[2];
  std::vector<Watch> mWatches;
  std::unordered_map<std::uint64_t, std::string> mHandles;
  std::uint64_t mLastHandle = 0;
};

Store& TheStore() {
  // A function-local static, so the store is built once, on the first registry call from any
  // thread.
  static Store store(ReadRegistrySources());
  return store;
}

} // namespace

RegistryValue RegistryValue::String(std::string_view utf8) {
  return {RegistryValueType::string, std::string(utf8)};
}

// Each string is followed by a NUL: {"a","b"} becomes "a\0b\0", and an empty list gives empty
// data.
RegistryValue RegistryValue::MultiString(const std::vector<std::string>& utf8) {
  RegistryValue value{RegistryValueType::multiString, {}};
  for (const std::string& text : utf8)
    value.data.append(text).append(1, '\0');
  return value;
}

RegistryValue RegistryValue::Dword(std::uint32_t number) {
  RegistryValue value{RegistryValueType::dword, std::string(sizeof(number), '\0')};
  // The four bytes are stored in host byte order.
  std::memcpy(value.data.data(), &number, sizeof(number));
  return value;
}

RegistryValue RegistryValue::Binary(std::string_view bytes) {
  return {RegistryValueType::binary, std::string(bytes)};
}

std::optional<RegistryValue> ReadRegistryValue(RegistryRoot root, std::string_view subKey,
                                               std::string_view valueName) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  const Key* key = store.Find(KeyPath(root, subKey));
  if (!key)
    return std::nullopt;
  auto it = key->values.find(Folded(valueName));
  if (it == key->values.end())
    return std::nullopt;
  return it->second;
}

int OpenRegistryKey(RegistryRoot root, std::string_view subKey, RegistryKeyHandle& key) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  std::string path = KeyPath(root, subKey);
  // Opening never creates the key; a missing key gives ENOENT.
  if (!store.Find(path))
    return ENOENT;
  key = store.Open(std::move(path));
  return 0;
}

int CloseRegistryKey(RegistryKeyHandle key) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  return store.Close(key) ? 0 : EBADF;
}

int CountRegistrySubKeys(RegistryKeyHandle key, std::uint32_t& count) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  const std::string* path = nullptr;
  if (int error = store.KeyPathOf(key, path))
    return error;
  count = store.CountSubKeys(*path);
  return 0;
}

int NotifyRegistryKeyChange(RegistryKeyHandle key, EventHandle event) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  const std::string* path = nullptr;
  if (int error = store.KeyPathOf(key, path))
    return error;
  // The watch belongs to the path, not to the handle, so closing the handle does not cancel it.
  store.AddWatch(*path, event);
  return 0;
}

void SetRegistryValue(RegistryRoot root, std::string_view subKey, std::string_view valueName,
                      RegistryValue value) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  std::string path = KeyPath(root, subKey);
  // Creates the key and any missing ancestors. Only watches on this exact key are signaled, not
  // those on newly created ancestors.
  store.Create(path).values[Folded(valueName)] = std::move(value);
  store.Changed(path);
}

void CreateRegistryKey(RegistryRoot root, std::string_view subKey) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  // Creating a key signals no watch.
  store.Create(KeyPath(root, subKey));
}

bool DeleteRegistryValue(RegistryRoot root, std::string_view subKey, std::string_view valueName) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  std::string path = KeyPath(root, subKey);
  Key* key = store.Find(path);
  // A missing key or a missing value returns false and signals nothing.
  if (!key || key->values.erase(Folded(valueName)) == 0)
    return false;
  store.Changed(path);
  return true;
}

bool DeleteRegistryKey(RegistryRoot root, std::string_view subKey) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  std::string path = KeyPath(root, subKey);
  // Roots can never be deleted, only the keys below them.
  return !IsRootPath(path) && store.EraseTree(path);
}

void ReplaceRegistry(const std::vector<RegistryEntry>& entries) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  store.Fill(entries);
}

} // namespace quorvan::system
