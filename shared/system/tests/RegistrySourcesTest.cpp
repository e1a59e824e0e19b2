/*
 * Tests LoadRegistry filling the registry from cpuinfo, DMI files and os-release. Each "processor"
 * block becomes a processor sub key, with its "model name" as ProcessorNameString. The trimmed
 * sys_vendor and product_name become Manufacturer and Model. ProductName comes from PRETTY_NAME.
 * Blank or missing sources leave their values out. The destructor reloads the real sources so
 * later tests see this machine's registry.
 */
#include "quorvan/system/RegistrySources.h"

#include "TempTree.h"

#include <gtest/gtest.h>

namespace quorvan::system {
namespace {

constexpr RegistryRoot kMachine = RegistryRoot::localMachine;

class RegistrySourcesTest : public ::testing::Test {
protected:
  ~RegistrySourcesTest() override { LoadRegistry(); }

  RegistrySources Sources() const {
    // The etc os-release file comes before the lib one, and the first present file wins, as the
    // first test shows.
    return {mTree.Path("cpuinfo"),
            mTree.Path("dmi"),
            {mTree.Path("etc/os-release"), mTree.Path("lib/os-release")}};
  }

  std::optional<RegistryValue> Read(const std::string& key, const char* name) {
    return ReadRegistryValue(kMachine, key, name);
  }

  // Counts the sub keys of the processor key. The count is 0 when that key cannot be opened.
  std::uint32_t ProcessorCount() {
    RegistryKeyHandle key{};
    std::uint32_t count = 0;
    if (OpenRegistryKey(kMachine, kCentralProcessorKey, key) == 0) {
      CountRegistrySubKeys(key, count);
      CloseRegistryKey(key);
    }
    return count;
  }

  systemtest::TempTree mTree;
};

TEST_F(RegistrySourcesTest, ProcessorsMakerAndSystemComeFromTheirFiles) {
  // Only the first block has vendor_id; the model name is still read per block.
  mTree.Write("cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) "
                         "Core(TM) i7 CPU @ 2.60GHz\n\n"
                         "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i7 CPU @ 2.60GHz\n\n");
  mTree.Write("dmi/sys_vendor", "LENOVO\n");
  mTree.Write("dmi/product_name", "20XWCTO1WW \n");
  mTree.Write(
      "etc/os-release",
      "NAME=\"Debian GNU/Linux\"\n# comment\nPRETTY_NAME=\"Debian \\\"12\\\" (bookworm)\"\n");
  mTree.Write("lib/os-release", "PRETTY_NAME=Other\n");
  LoadRegistry(Sources());

  EXPECT_EQ(ProcessorCount(), 2u);
  std::string secondProcessor = std::string(kCentralProcessorKey) + "\\1";
  EXPECT_EQ(Read(secondProcessor, "ProcessorNameString"),
            RegistryValue::String("Intel(R) Core(TM) i7 CPU @ 2.60GHz"));
  EXPECT_EQ(Read(kOemInformationKey, "Manufacturer"), RegistryValue::String("LENOVO"));
  EXPECT_EQ(Read(kOemInformationKey, "Model"), RegistryValue::String("20XWCTO1WW"));
  EXPECT_EQ(Read(kCurrentVersionKey, "ProductName"),
            RegistryValue::String("Debian \"12\" (bookworm)"));
}

TEST_F(RegistrySourcesTest, MissingOrBlankSourcesLeaveTheirValuesOut) {
  // A processor without a model name (as on ARM) still counts.
  mTree.Write("cpuinfo", "processor : 0\nBogoMIPS : 48.00\n");
  // A vendor that is blank after trimming gives no Manufacturer value.
  mTree.Write("dmi/sys_vendor", " \n");
  // With no etc os-release, the lib file is used, and its single quotes are stripped too.
  mTree.Write("lib/os-release", "ID=arch\nPRETTY_NAME='Arch Linux'\n");
  LoadRegistry(Sources());

  EXPECT_EQ(ProcessorCount(), 1u);
  EXPECT_FALSE(Read(std::string(kCentralProcessorKey) + "\\0", "ProcessorNameString"));
  EXPECT_FALSE(Read(kOemInformationKey, "Manufacturer"));
  EXPECT_FALSE(Read(kOemInformationKey, "Model"));
  EXPECT_EQ(Read(kCurrentVersionKey, "ProductName"), RegistryValue::String("Arch Linux"));
}

TEST_F(RegistrySourcesTest, WithoutOsReleaseTheSystemIsLinux) {
  LoadRegistry(Sources());
  EXPECT_EQ(ProcessorCount(), 0u);
  // With no os-release file at all, ProductName falls back to "Linux".
  EXPECT_EQ(Read(kCurrentVersionKey, "ProductName"), RegistryValue::String("Linux"));
}

TEST_F(RegistrySourcesTest, ThisMachineHasProcessorsAndAName) {
  // With no argument the real system files are read.
  LoadRegistry();
  EXPECT_GT(ProcessorCount(), 0u);
  auto name = Read(kCurrentVersionKey, "ProductName");
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->data.empty());
}

} // namespace
} // namespace quorvan::system
