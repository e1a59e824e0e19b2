// The current application environment: one process-wide holder of a counted
// reference to the environment, its accessors, and the set-up that builds
// the platform environment from the host's identity record and installs it.
//
// Thread-safety: every count change of an environment made through
// TAppEnvRef, and every read or replacement of the holder through the
// functions below, is serialised by one process-wide lock, so counted copies
// may be taken and dropped on any thread. Calling through the holder itself
// (SCurrentAppEnv()->...) is safe only while no set-up replaces the
// environment; code that may run during a replacement keeps a counted copy
// (SCurrentAppEnvRef) for the duration of its work.
#pragma once

#include "Kestos/environment/IAppEnv.h"

class TAppInfo;
class TForgetable;

namespace NAppEnv {

// A counted pair {owner, interface into the same object}. The last release
// forgets and deletes the owner.
class TAppEnvRef {
public:
  TAppEnvRef() noexcept = default;
  // Counts owner (when not null).
  TAppEnvRef(TForgetable* owner, IAppEnv* appEnv);
  TAppEnvRef(const TAppEnvRef& other);
  TAppEnvRef(TAppEnvRef&& other) noexcept;
  TAppEnvRef& operator=(const TAppEnvRef& other);
  TAppEnvRef& operator=(TAppEnvRef&& other);
  ~TAppEnvRef();

  // An object that is both (TBaseAppEnv and its derived classes).
  template <typename T> static TAppEnvRef Of(T* appEnv) { return TAppEnvRef(appEnv, appEnv); }

  IAppEnv* Get() const noexcept { return mAppEnv; }
  IAppEnv* operator->() const noexcept { return mAppEnv; }
  IAppEnv& operator*() const noexcept { return *mAppEnv; }
  explicit operator bool() const noexcept { return mAppEnv != nullptr; }
  TForgetable* GetOwner() const noexcept { return mOwner; }

  // Releases the owner; both pointers become null.
  void Reset();

private:
  friend void SSetCurrentAppEnv(TAppEnvRef&& appEnv);

  TForgetable* mOwner = nullptr;
  IAppEnv* mAppEnv = nullptr;
};

// The holder, created empty at the first call. Empty until the set-up has
// run: callers must not ask it for folders before.
TAppEnvRef& SCurrentAppEnv();
// The holder takes appEnv's pair and releases the previous environment;
// appEnv is left empty.
void SSetCurrentAppEnv(TAppEnvRef&& appEnv);
// A counted copy of the holder.
TAppEnvRef SCurrentAppEnvRef();
// The current environment's Preferences folder, the default folder of log
// files.
quorvan::filesystem::path SLogFilesFolder();
// Builds and initialises the platform environment for the host's identity
// record and installs it as current. When initialisation throws, the holder
// keeps what it held and the exception goes on.
void SSetupEnvironment(const TAppInfo& host);

} // namespace NAppEnv
