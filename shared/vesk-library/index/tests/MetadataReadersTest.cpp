/*
 * Tests the metadata reader registry with a `TTestReader` that reports a fixed version and returns
 * an update that only clears transient values under that version. One test races eight threads
 * through the first use of the registry singleton. Another tracks reference counts as readers are
 * registered, replaced and removed on a private registry. The last test checks that
 * `SReadMetadataForPath` uses the registered reader for type 71 on a folder, returns an empty
 * update for a file or a missing path, and unregisters again.
 */
#include "quorvan/vesk_library/MetadataReaders.h"

#include "Kestos/environment/TestEnv.h"
#include "quorvan/filesystem/Operations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>
#include <vector>

namespace {

using quorvan::filesystem::path;
using quorvan::vesk_library::MetadataUpdate;

class TTestReader final : public TMetadataReader {
public:
  explicit TTestReader(std::uint32_t version) : mVersion(version) {}
  std::uint32_t Version() override { return mVersion; }
  MetadataUpdate Read(const path&) override {
    MetadataUpdate update;
    update.deleteAllTransient();
    update.mVersion = mVersion;
    return update;
  }

private:
  std::uint32_t mVersion;
};

// First in this file, so that under ctest the threads race for the first use.
TEST(MetadataReaderRegistryConcurrency, FirstUseFromSeveralThreadsCreatesOne) {
  constexpr int kThreads = 8;
  // The latch releases all eight threads at once, so their calls to `Instance()` race. A fresh
  // registry has no reader, so each thread sees version 0.
  std::latch start(kThreads);
  std::vector<IMetadataReaderRegistry*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &IMetadataReaderRegistry::Instance();
      EXPECT_EQ(seen[i]->ReaderVersion(71), 0u);
    });
  for (std::thread& thread : threads)
    thread.join();
  for (IMetadataReaderRegistry* registry : seen)
    EXPECT_EQ(registry, &IMetadataReaderRegistry::Instance());
}

TEST(MetadataReaderRegistry, RegisterReplaceAndRelease) {
  TRefPtr<TMetadataReaderRegistry> registry(new TMetadataReaderRegistry);
  TRefPtr<TTestReader> first(new TTestReader(8));
  TRefPtr<TTestReader> second(new TTestReader(9));

  registry->RegisterReader(first.Get(), 72);
  // The registry holds one reference of its own next to the test's, so the count is 2.
  EXPECT_EQ(first->GetReferenceCount(), 2u);
  EXPECT_EQ(registry->ReaderForFileType(72), first.Get());
  EXPECT_EQ(registry->ReaderVersion(72), 8u);
  EXPECT_EQ(registry->ReaderVersion(1), 0u);
  EXPECT_EQ(registry->ReaderForFileType(-1), nullptr);

  registry->RegisterReader(second.Get(), 72);
  // Replacing a reader drops the registry's reference to the old one.
  EXPECT_EQ(first->GetReferenceCount(), 1u);
  EXPECT_EQ(registry->ReaderVersion(72), 9u);
  registry->RegisterReader(second.Get(), 72); // the same reader again
  // Registering the reader already in place keeps a single registry reference, so the count stays
  // 2 rather than 3.
  EXPECT_EQ(second->GetReferenceCount(), 2u);

  // Null clears the slot: no reader, version 0 and the registry's reference released.
  registry->RegisterReader(nullptr, 72);
  EXPECT_EQ(second->GetReferenceCount(), 1u);
  EXPECT_EQ(registry->ReaderForFileType(72), nullptr);
  EXPECT_EQ(registry->ReaderVersion(72), 0u);

  // The last reference to a replaced reader lets it die.
  registry->RegisterReader(new TTestReader(3), 73);
  registry->RegisterReader(nullptr, 73);
  EXPECT_EQ(registry->ReaderVersion(73), 0u);
}

TEST(MetadataReaderRegistry, ReadMetadataForPathUsesTheReaderOfTheType) {
  NTestEnv::TTempFolder root("metadata-readers");
  const path folder = root.GetPath() / "Plain";
  const path file = root.GetPath() / "a.txt";
  std::error_code ec;
  quorvan::filesystem::create_directories(folder, ec);
  std::ofstream(file.string()) << "x";

  EXPECT_EQ(SReadMetadataForPath(folder), MetadataUpdate());
  EXPECT_EQ(SReadMetadataForPath(file), MetadataUpdate());

  SRegisterMetadataReader(new TTestReader(8), 71);
  EXPECT_EQ(SMetadataReaderVersion(71), 8u);
  EXPECT_EQ(SMetadataReaderVersion(1), 0u);
  ASSERT_NE(SMetadataReaderForFileType(71), nullptr);
  const MetadataUpdate read = SReadMetadataForPath(folder);
  EXPECT_EQ(read.mVersion, 8u);
  // The one change is the transient clearing the test reader adds.
  EXPECT_EQ(read.mChanges.size(), 1u);
  EXPECT_EQ(SReadMetadataForPath(file), MetadataUpdate());
  // A missing path is typed by its extension, never as a folder.
  EXPECT_EQ(SReadMetadataForPath(root.GetPath() / "Missing"), MetadataUpdate());
  // Unregisters so the process-wide registry holds no test reader for later tests.
  SRegisterMetadataReader(nullptr, 71);
  EXPECT_EQ(SMetadataReaderForFileType(71), nullptr);
}

} // namespace
