// The system folders that the application environment starts from (local and
// roaming application data, program data, documents, temporary folder),
// asked of a provider so that the environment can be built on any folders.
// TPcSystemPathProvider answers from the XDG known folders, the null
// provider answers nothing. Private to the environment's sources.
//
// Thread-safety: providers have no state; any thread may ask them. A
// TPcSystemPathProviderRef's count is plain memory: one thread at a time.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"

#include "quorvan/filesystem/Path.h"

// Each operation answers the empty path when the folder is not available.
// Providers are owned through their TForgetable base, never through this.
class IPcSystemPathProvider {
public:
  virtual quorvan::filesystem::path LocalAppDataFolder() = 0;
  virtual quorvan::filesystem::path RoamingAppDataFolder() = 0;
  virtual quorvan::filesystem::path ProgramDataFolder() = 0;
  virtual quorvan::filesystem::path DocumentsFolder() = 0;
  virtual quorvan::filesystem::path TempFolder() = 0;

protected:
  IPcSystemPathProvider() = default;
  IPcSystemPathProvider(const IPcSystemPathProvider&) = default;
  IPcSystemPathProvider& operator=(const IPcSystemPathProvider&) = default;
  ~IPcSystemPathProvider() = default;
};

// The known folders, created when missing; ProgramDataFolder logs the
// folder it found on every call.
class TPcSystemPathProvider : public TForgetable, public IPcSystemPathProvider {
public:
  quorvan::filesystem::path LocalAppDataFolder() override;
  quorvan::filesystem::path RoamingAppDataFolder() override;
  quorvan::filesystem::path ProgramDataFolder() override;
  quorvan::filesystem::path DocumentsFolder() override;
  quorvan::filesystem::path TempFolder() override;
};

// Answers the empty path for every folder, touching nothing.
class TNullPcSystemPathProvider : public TForgetable, public IPcSystemPathProvider {
public:
  quorvan::filesystem::path LocalAppDataFolder() override { return {}; }
  quorvan::filesystem::path RoamingAppDataFolder() override { return {}; }
  quorvan::filesystem::path ProgramDataFolder() override { return {}; }
  quorvan::filesystem::path DocumentsFolder() override { return {}; }
  quorvan::filesystem::path TempFolder() override { return {}; }
};

// A counted pair {provider object, its IPcSystemPathProvider}. Assignment
// counts the new object before it releases the old one.
class TPcSystemPathProviderRef {
public:
  TPcSystemPathProviderRef() noexcept = default;
  template <typename T>
  explicit TPcSystemPathProviderRef(T* provider) noexcept : mOwner(provider), mProvider(provider) {}

  IPcSystemPathProvider* Get() const noexcept { return mProvider; }
  IPcSystemPathProvider* operator->() const noexcept { return mProvider; }
  explicit operator bool() const noexcept { return mProvider != nullptr; }
  TForgetable* Owner() const noexcept { return mOwner.Get(); }

private:
  TRefPtr<TForgetable> mOwner;
  IPcSystemPathProvider* mProvider = nullptr;
};

// A new provider of the given kind, counted once by the pair.
TPcSystemPathProviderRef SMakePcSystemPathProvider();
TPcSystemPathProviderRef SMakeNullPcSystemPathProvider();
