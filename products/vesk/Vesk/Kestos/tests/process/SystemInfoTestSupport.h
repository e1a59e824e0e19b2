// A registry emptied for one test, for the registry and system-information
// tests.
#pragma once

#include "quorvan/system/Registry.h"
#include "quorvan/system/RegistrySources.h"

#include <string>
#include <utility>

namespace sysinfotest {

// An empty registry for the test; the system's keys come back afterwards.
class EmptyRegistry {
public:
  EmptyRegistry() { quorvan::system::ReplaceRegistry({}); }
  ~EmptyRegistry() { quorvan::system::LoadRegistry(); }
  EmptyRegistry(const EmptyRegistry&) = delete;
  EmptyRegistry& operator=(const EmptyRegistry&) = delete;

  static void Set(const std::string& key, const std::string& name,
                  quorvan::system::RegistryValue value) {
    quorvan::system::SetRegistryValue(quorvan::system::RegistryRoot::localMachine, key, name,
                                      std::move(value));
  }
};

} // namespace sysinfotest
