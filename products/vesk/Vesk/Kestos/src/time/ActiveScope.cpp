/*
 * Tracks the addresses of live TActiveScope objects in one mutex-guarded set. Each object
 * registers itself on construction and leaves on destruction, and the two query functions read the
 * set from any thread.
 */
#include "Kestos/time/ActiveScope.h"

#include <mutex>
#include <unordered_set>

namespace {

constexpr std::size_t kInitialBuckets = 8;

struct TActiveScopes {
  // The set starts with 8 buckets and rehashes once elements outnumber buckets.
  TActiveScopes() : mAddresses(kInitialBuckets) { mAddresses.max_load_factor(1.0f); }

  // Reports may come from any thread.
  std::mutex mMutex;
  std::unordered_set<const void*> mAddresses;
};

TActiveScopes& Scopes() {
  static TActiveScopes scopes;
  return scopes;
}

// Builds the set during static initialization rather than at first use.
[[maybe_unused]] const TActiveScopes& sScopesAtStartUp = Scopes();

} // namespace

TActiveScope::TActiveScope() {
  TActiveScopes& scopes = Scopes();
  const std::lock_guard lock(scopes.mMutex);
  scopes.mAddresses.insert(this);
}

TActiveScope::~TActiveScope() {
  TActiveScopes& scopes = Scopes();
  const std::lock_guard lock(scopes.mMutex);
  scopes.mAddresses.erase(this);
}

bool SIsActiveScope(const void* address) {
  TActiveScopes& scopes = Scopes();
  const std::lock_guard lock(scopes.mMutex);
  return scopes.mAddresses.contains(address);
}

bool SHasActiveScopes() {
  TActiveScopes& scopes = Scopes();
  const std::lock_guard lock(scopes.mMutex);
  return !scopes.mAddresses.empty();
}
