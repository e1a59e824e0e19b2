#include "Kestos/environment/CurrentAppEnv.h"

#include "Kestos/object/TForgetable.h"

#include <mutex>
#include <utility>

namespace NAppEnv {

namespace {

// Serialises every count change and pointer change of the counted pairs:
// the object model's counts are plain integers.
std::mutex& RefLock() {
  // Never destroyed: the holder releases its environment at exit.
  static std::mutex* const sLock = new std::mutex;
  return *sLock;
}

// The last count is dropped outside the lock, so the environment's
// destruction never runs under it. A count of 1 held by the caller cannot
// grow meanwhile: every other copy would hold a count of its own.
void ReleaseOwner(TForgetable* owner) {
  if (!owner)
    return;
  {
    const std::lock_guard<std::mutex> lock(RefLock());
    if (owner->GetReferenceCount() > 1) {
      owner->Release();
      return;
    }
  }
  owner->Release();
}

} // namespace

TAppEnvRef::TAppEnvRef(TForgetable* owner, IAppEnv* appEnv) : mOwner(owner), mAppEnv(appEnv) {
  if (mOwner) {
    const std::lock_guard<std::mutex> lock(RefLock());
    mOwner->Retain();
  }
}

TAppEnvRef::TAppEnvRef(const TAppEnvRef& other) {
  const std::lock_guard<std::mutex> lock(RefLock());
  mOwner = other.mOwner;
  mAppEnv = other.mAppEnv;
  if (mOwner)
    mOwner->Retain();
}

TAppEnvRef::TAppEnvRef(TAppEnvRef&& other) noexcept {
  const std::lock_guard<std::mutex> lock(RefLock());
  mOwner = std::exchange(other.mOwner, nullptr);
  mAppEnv = std::exchange(other.mAppEnv, nullptr);
}

TAppEnvRef& TAppEnvRef::operator=(const TAppEnvRef& other) {
  TForgetable* old = nullptr;
  {
    const std::lock_guard<std::mutex> lock(RefLock());
    if (other.mOwner)
      other.mOwner->Retain();
    old = std::exchange(mOwner, other.mOwner);
    mAppEnv = other.mAppEnv;
  }
  ReleaseOwner(old);
  return *this;
}

TAppEnvRef& TAppEnvRef::operator=(TAppEnvRef&& other) {
  if (this == &other)
    return *this;
  TForgetable* old = nullptr;
  {
    const std::lock_guard<std::mutex> lock(RefLock());
    old = std::exchange(mOwner, std::exchange(other.mOwner, nullptr));
    mAppEnv = std::exchange(other.mAppEnv, nullptr);
  }
  ReleaseOwner(old);
  return *this;
}

TAppEnvRef::~TAppEnvRef() {
  Reset();
}

void TAppEnvRef::Reset() {
  TForgetable* old = nullptr;
  {
    const std::lock_guard<std::mutex> lock(RefLock());
    old = std::exchange(mOwner, nullptr);
    mAppEnv = nullptr;
  }
  ReleaseOwner(old);
}

TAppEnvRef& SCurrentAppEnv() {
  // Its destructor, registered at the first use, releases the environment
  // when the process ends.
  static TAppEnvRef sCurrent;
  return sCurrent;
}

void SSetCurrentAppEnv(TAppEnvRef&& appEnv) {
  TAppEnvRef& holder = SCurrentAppEnv();
  if (&appEnv == &holder)
    return;
  TForgetable* old = nullptr;
  {
    const std::lock_guard<std::mutex> lock(RefLock());
    holder.mAppEnv = std::exchange(appEnv.mAppEnv, nullptr);
    old = std::exchange(holder.mOwner, std::exchange(appEnv.mOwner, nullptr));
  }
  ReleaseOwner(old);
}

TAppEnvRef SCurrentAppEnvRef() {
  return SCurrentAppEnv();
}

quorvan::filesystem::path SLogFilesFolder() {
  const TAppEnvRef appEnv = SCurrentAppEnvRef();
  return appEnv ? appEnv->PreferencesFolder() : quorvan::filesystem::path();
}

} // namespace NAppEnv
