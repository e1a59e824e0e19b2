//===- RecursiveDirectoryIterator.cpp - A folder and all below it ---------===//

#include "quorvan/filesystem/RecursiveDirectoryIterator.h"

#include "BoostDirectory.h"
#include "quorvan/Assert.h"
#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/Operations.h"

#include <vector>

namespace quorvan::filesystem {

namespace {

// A folder to yield, and the entry whose folder to enter after it.
struct PendingPair {
  directory_entry yield;
  directory_entry enter;
};

struct Level {
  std::vector<PendingPair> pending;
  std::size_t next = 0;

  bool exhausted() const { return next >= pending.size(); }
};

// The folder of \p e. An entry read from the disk is opened by the name the
// disk holds, which its path may not reproduce.
std::unique_ptr<detail::IDirIterImpl> open_folder(const directory_entry& e, std::error_code& ec) {
  if (const boost::filesystem::path* native = detail::disk_native(e))
    return detail::open_disk_folder(*native, ec);
  return directory_iterator(e.path(), ec).release();
}

} // namespace

class recursive_directory_iterator::IImpl {
public:
  IImpl(std::unique_ptr<detail::IDirIterImpl> base, std::uint32_t options)
      : mBaseIt(std::move(base)), mOptions(options) {
    mLevels.resize(2); // the bottom sentinel and the root folder
  }

  bool at_end() const { return mCurrent == 0; }
  void disable_recursion_pending() { mRecursionPending = false; }

  const directory_entry& entry() const {
    if (!base_at_end())
      return mBaseIt->entry();
    const Level& level = mLevels[mCurrent];
    // Only a failed step leaves a level without its entry.
    static const directory_entry kNoEntry;
    return level.exhausted() ? kNoEntry : level.pending[level.next].yield;
  }

  // Moves the folders of the folder being read to the pending list until an
  // entry to yield comes up. False when an error is set.
  bool scan(std::error_code& ec) {
    while (!base_at_end() && !ec) {
      const directory_entry& e = mBaseIt->entry();
      const file_status link = e.symlink_status(ec);
      if (ec)
        return false;
      const file_status target = e.status(ec);
      if (!is_directory(target)) {
        // A shortcut is a link here: nothing more to resolve.
        if (is_symlink(link) || (mOptions & directory_options::follow_shortcuts) != 0)
          ec.clear();
        return !ec;
      }
      if (is_symlink(link) && (mOptions & directory_options::follow_directory_symlink) == 0)
        return true;
      mLevels[mCurrent].pending.push_back({e, e});
      mBaseIt->increment(ec);
    }
    return !ec;
  }

  void increment(std::error_code& ec) {
    ec.clear();
    const bool recurse = mRecursionPending;
    mRecursionPending = true;
    if (mSkipFailedFolder) {
      // Stop on the next pending folder: entering it in the same step would
      // never yield its own entry.
      mSkipFailedFolder = false;
      ++mLevels[mCurrent].next;
      if (scan(ec))
        pop_exhausted();
      return;
    }
    if (!base_at_end()) {
      mBaseIt->increment(ec);
      if (!ec && scan(ec) && base_at_end())
        pop_exhausted();
      return;
    }
    if (mLevels[mCurrent].exhausted()) {
      pop_exhausted();
      return;
    }
    if (!recurse)
      ++mLevels[mCurrent].next;
    else if (!enter_pending_folder(ec))
      return;
    if (scan(ec) && base_at_end())
      pop_exhausted();
  }

private:
  bool base_at_end() const { return !mBaseIt || mBaseIt->at_end(); }

  bool enter_pending_folder(std::error_code& ec) {
    Level& level = mLevels[mCurrent];
    std::error_code error;
    auto folder = open_folder(level.pending[level.next].enter, error);
    if (!error) {
      mBaseIt = std::move(folder);
      push_level();
      return true;
    }
    if (error == std::errc::permission_denied &&
        (mOptions & directory_options::skip_permission_denied) != 0) {
      ++level.next;
      return true;
    }
    mSkipFailedFolder = true;
    ec = error;
    return false;
  }

  void push_level() {
    ++mCurrent;
    if (mCurrent == mLevels.size()) {
      mLevels.emplace_back();
    } else {
      mLevels[mCurrent].pending.clear();
      mLevels[mCurrent].next = 0;
    }
  }

  void pop_exhausted() {
    while (mCurrent != 0 && mLevels[mCurrent].exhausted()) {
      --mCurrent;
      if (mCurrent != 0)
        ++mLevels[mCurrent].next;
    }
  }

  std::vector<Level> mLevels;
  std::size_t mCurrent = 1;
  std::unique_ptr<detail::IDirIterImpl> mBaseIt;
  bool mRecursionPending = true;
  bool mSkipFailedFolder = false;
  std::uint32_t mOptions;
};

recursive_directory_iterator::recursive_directory_iterator(const path& p, std::uint32_t options,
                                                           std::error_code& ec) {
  directory_iterator folder(p, ec);
  if (ec || folder.at_end())
    return;
  auto impl = std::make_shared<IImpl>(folder.release(), options);
  if (impl->scan(ec))
    mImpl = std::move(impl);
}

recursive_directory_iterator::recursive_directory_iterator(const path& p, std::error_code& ec)
    : recursive_directory_iterator(p, directory_options::none, ec) {}

const directory_entry& recursive_directory_iterator::operator*() const {
  QUORVAN_ASSERT(!at_end());
  return mImpl->entry();
}

recursive_directory_iterator& recursive_directory_iterator::increment(std::error_code& ec) {
  if (at_end())
    ec.clear();
  else
    mImpl->increment(ec);
  return *this;
}

void recursive_directory_iterator::disable_recursion_pending() noexcept {
  if (mImpl)
    mImpl->disable_recursion_pending();
}

bool recursive_directory_iterator::at_end() const noexcept {
  return !mImpl || mImpl->at_end();
}

bool operator==(const recursive_directory_iterator& a, const recursive_directory_iterator& b) {
  if (a.at_end() || b.at_end())
    return a.at_end() && b.at_end();
  return a.mImpl->entry().path().compare(b.mImpl->entry().path()) == 0;
}

} // namespace quorvan::filesystem
