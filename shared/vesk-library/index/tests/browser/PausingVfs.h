// A VFS over SQLite's default one that holds a process at one step of its
// work on a database, so that a test can interleave two processes exactly:
// when it opens the database's main file, when it first lets go of the main
// file's lock, or when it first writes the main file or its WAL. The process that arms it (a forked
// child) tells the test through one pipe that it waits, then waits until the test closes the other.
//
// Thread-safety: armed once, before the child's first connection; SQLite
// calls it on that child's one thread.
#pragma once

#include <sqlite3.h>

#include <unistd.h>
#include <cstring>
#include <string>

namespace pausingvfs {

enum class Step {
  OpenMain, // after the main file was opened, before anything is read
  Unlock,   // after the main file's lock was first let go (a read ended)
  Write,    // before the first write to the main file or its WAL
};

namespace detail {

struct Pause {
  std::string file;
  Step step = Step::OpenMain;
  int pausedFd = -1; // written to once the process waits
  int resumeFd = -1; // the process goes on at its end of file
  bool armed = false;
};

inline Pause& ThePause() {
  static Pause pause;
  return pause;
}

inline sqlite3_vfs*& Base() {
  static sqlite3_vfs* base = nullptr;
  return base;
}

inline void Wait() {
  Pause& pause = ThePause();
  pause.armed = false;
  const char paused = 'p';
  char ignored;
  if (::write(pause.pausedFd, &paused, 1) == 1)
    while (::read(pause.resumeFd, &ignored, 1) > 0) {
    }
}

// The real file lives right behind the wrapper.
struct File {
  sqlite3_file base;
  bool watched; // the main file or its WAL
  sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

inline sqlite3_file* Real(sqlite3_file* file) {
  return reinterpret_cast<File*>(file)->Real();
}

inline int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  if (ThePause().armed && ThePause().step == Step::Write && reinterpret_cast<File*>(file)->watched)
    Wait();
  return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
}

inline int Unlock(sqlite3_file* file, int lock) {
  const int result = Real(file)->pMethods->xUnlock(Real(file), lock);
  if (ThePause().armed && ThePause().step == Step::Unlock && lock == SQLITE_LOCK_NONE &&
      reinterpret_cast<File*>(file)->watched)
    Wait();
  return result;
}

// Every other method passes through.
inline const sqlite3_io_methods& Methods() {
  static const sqlite3_io_methods methods = {
      3,
      [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
      [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
        return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
      },
      &Write,
      [](sqlite3_file* f, sqlite3_int64 size) {
        return Real(f)->pMethods->xTruncate(Real(f), size);
      },
      [](sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); },
      [](sqlite3_file* f, sqlite3_int64* size) {
        return Real(f)->pMethods->xFileSize(Real(f), size);
      },
      [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
      &Unlock,
      [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
      [](sqlite3_file* f, int op, void* arg) {
        return Real(f)->pMethods->xFileControl(Real(f), op, arg);
      },
      [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
      [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
      [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
      },
      [](sqlite3_file* f, int offset, int n, int flags) {
        return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
      },
      [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
      [](sqlite3_file* f, int deleteFlag) {
        return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
      },
      [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
      },
      [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
      },
  };
  return methods;
}

inline int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* wrapper = reinterpret_cast<File*>(file);
  std::memset(wrapper, 0, sizeof(File));
  const int result = Base()->xOpen(Base(), name, wrapper->Real(), flags, outFlags);
  if (wrapper->Real()->pMethods)
    wrapper->base.pMethods = &Methods();
  const std::string path = name ? name : "";
  const Pause& pause = ThePause();
  const bool main = (flags & SQLITE_OPEN_MAIN_DB) != 0 && path == pause.file;
  wrapper->watched = main || ((flags & SQLITE_OPEN_WAL) != 0 && path == pause.file + "-wal");
  if (result == SQLITE_OK && main && pause.armed && pause.step == Step::OpenMain)
    Wait();
  return result;
}

} // namespace detail

// Makes the VFS this process's default and holds the process once at
// \p step of \p file.
inline void Arm(const std::string& file, Step step, int pausedFd, int resumeFd) {
  static sqlite3_vfs vfs;
  if (!detail::Base()) {
    detail::Base() = sqlite3_vfs_find(nullptr);
    vfs = *detail::Base();
    vfs.zName = "pausing";
    vfs.szOsFile = static_cast<int>(sizeof(detail::File)) + detail::Base()->szOsFile;
    vfs.xOpen = &detail::Open;
    sqlite3_vfs_register(&vfs, 1);
  }
  detail::ThePause() = {file, step, pausedFd, resumeFd, true};
}

} // namespace pausingvfs
