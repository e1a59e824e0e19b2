/*
 * Tests initialisation in two ways. The pure pieces, the memory reserve, mask formatting and the
 * start-up log, run in the test process; SInitApplication itself runs only inside death-test
 * children, because it replaces process-wide handlers. A child sets up an environment in a fresh
 * XDG home, initialises, checks the installed services and reports through its exit code.
 */
#include "Kestos/environment/ApplicationInit.h"

#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/environment/ResourceManager.h"
#include "Kestos/files/FileComparator.h"
#include "Kestos/process/UrlSchemeHandlers.h"
#include "Kestos/threads/Executors.h"
#include "Kestos/values/TAppInfo.h"
#include "environment/PcAppEnvTestSupport.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/vesk_library/MetadataReaders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

TEST(ApplicationInitTest, MemoryReserveFillsAndEmpties) {
  // Relies on no reserve existing yet in this process: 0x280000 divided by 65500 gives 40 per
  // small row, and by 1047552 gives 2.
  SAllocateMemoryReserve();
  // The three smaller rows in blocks of 65500 bytes, the largest as it is.
  EXPECT_EQ(SMemoryReserveBlockCount(), 40u + 40u + 40u + 2u);
  SFreeMemoryReserve();
  EXPECT_EQ(SMemoryReserveBlockCount(), 0u);
  // A second free on an empty reserve must leave the count at 0.
  SFreeMemoryReserve();
  EXPECT_EQ(SMemoryReserveBlockCount(), 0u);
}

TEST(ApplicationInitTest, ProcessorMasksAreCutToTheirGroupsWidth) {
  // Both masks of this group together have 8 bits set, so each field is 8 characters wide,
  // whatever bits the formatted mask has.
  const std::vector<TProcessorGroup> oneHybrid = {{0, 0xF0, 0x0F}};
  EXPECT_EQ(SFormatProcessorMasks({{0, 0x0F}}, oneHybrid), "00001111");
  EXPECT_EQ(SFormatProcessorMasks({{0, 0xFF}}, oneHybrid), "11111111");

  const std::vector<TProcessorGroup> twoGroups = {{0, 0, 0xF}, {1, 0, 0xF}};
  EXPECT_EQ(SFormatProcessorMasks({{0, 0xF}, {1, 0xF}}, twoGroups), "1111,1111");
  // Group 7 is not listed, so its width is 0 and its field is empty after the comma.
  EXPECT_EQ(SFormatProcessorMasks({{0, 0xF}, {7, 0xF}}, twoGroups), "1111,");
  EXPECT_EQ(SFormatProcessorMasks({}, twoGroups), "");
}

TEST(ApplicationInitTest, StartupLogLinesInOrder) {
  logtest::CapturedLines captured;
  SLogStartupInfo();
  std::vector<std::string> lines = captured.Lines();
  const char* prefixes[] = {
      "info: Init: Version: '",
      "info: Init: BuildRevisions: ",
      "info: Init: Commit ID: '",
      "info: Init: OS: '",
      "info: Init: BuildType: 'Release'",
      "info: Init: Pid: ",
      "info: Init: CPU Brand String: '",
      "info: Init: CPU Count: ",
      "info: Init: Logical High-Performance Core Count: ",
      "info: Init: Logical Power-Efficient Core Count: ",
      "info: Init: High-Performance Cores Processor Mask(s): ",
      "info: Init: All Cores Processor Mask(s): ",
      "info: Init: Physical RAM: ",
      "info: Init: Address Space: ",
      "info: Init: 64-bit Edition",
  };
  // The hardware model comes and goes with the machine.
  std::erase_if(lines, [](const std::string& line) {
    // rfind at position 0 is a starts-with test.
    return line.rfind("info: Init: Hardware Model: '", 0) == 0;
  });
  // Asserted first so the indexed loop cannot run past either array.
  ASSERT_EQ(lines.size(), std::size(prefixes));
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];

  const TAppInfo& info = SGetAppInfo();
  // Version and Pid are checked exactly; the other lines vary with the machine and are checked by
  // prefix only.
  EXPECT_EQ(lines[0], std::string("info: Init: Version: '") + info.GetFullVersionText() + "' " +
                          std::to_string(info.GetVersionBcd()));
  EXPECT_EQ(lines[5], "info: Init: Pid: " + std::to_string(::getpid()));
}

// Initialisation changes process-wide handlers: each case runs in a child.
class ApplicationInitDeathTest : public ::testing::Test {
protected:
  // The threadsafe style runs each child from a fresh start of the test binary rather than from a
  // fork of this process's state.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  static envtest::ScopedXdgHome& home() {
    // Lives until the child's exit, which removes it.
    static envtest::ScopedXdgHome home;
    return home;
  }
  static void InitInFreshHome() {
    home();
    NAppEnv::SSetupEnvironment(SMakeHostAppInfo());
    SInitApplication();
  }
  // The folder reader for the six folder types only, and registering it
  // opened no library database.
  static bool FolderReaderWithoutDatabase() {
    // Type 1 must report version 0 and each of the six folder types version 8.
    bool ok = SMetadataReaderVersion(1) == 0;
    for (std::int32_t folderType : {71, 73, 72, 76, 75, 74})
      ok = ok && SMetadataReaderVersion(folderType) == 8;
    for (const char* base : {"config/Quorvan", "data/Quorvan"})
      ok = ok && !HoldsLibraryDatabase(home().Path(base));
    return ok;
  }
  // "files.db" in a "Database" folder anywhere below the folder.
  static bool HoldsLibraryDatabase(const quorvan::filesystem::path& folder) {
    std::error_code error;
    // The error_code overloads end the walk on a missing or unreadable folder instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(folder.string(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      if (it->path().filename() == "files.db" && it->path().parent_path().filename() == "Database")
        return true;
    return false;
  }
};

TEST_F(ApplicationInitDeathTest, InstallsTheProcessWideServices) {
  // Exit code 0 only if every check holds, 3 otherwise; a handler not bound to SOpenUrl adds "? "
  // and breaks the key string.
  EXPECT_EXIT(
      {
        InitInFreshHome();
        std::string keys;
        for (const auto& [scheme, handler] : SUrlSchemeHandlers())
          keys += scheme.ToUtf8String() + (handler.mFunction == &SOpenUrl ? " " : "? ");
        bool ok = FolderReaderWithoutDatabase() && keys == "http https mailto " &&
                  TFileComparatorRegistry::Find(0) && SGetExecutors() && SGetResourceManager() &&
                  SGetResourceManager()->ToFileSystemPath(TString("/")) ==
                      TString(NAppEnv::SCurrentAppEnv()->ResourcesFolder().native()) &&
                  SMemoryReserveBlockCount() > 0;
        std::exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ApplicationInitDeathTest, UncaughtExceptionIsAFatalError) {
  // std::terminate goes through the installed terminate handler to the fatal path, which must end
  // the child with code 1; the empty pattern accepts any output.
  EXPECT_EXIT(
      {
        InitInFreshHome();
        std::terminate();
      },
      ::testing::ExitedWithCode(1), "");
}

} // namespace
