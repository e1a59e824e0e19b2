/*
 * Checks system-information helpers against this machine and against an emptied registry. They
 * cover error texts, memory totals and usage, the process id and affinity, the cached C locale,
 * the hardware model and CPU brand read from registry values, and the CPU check that ends the
 * program. Registry-based tests hold an EmptyRegistry in a scope, so the system's keys are back
 * before later checks.
 */
#include "Kestos/process/SystemInfo.h"

#include "process/SystemInfoInternal.h"
#include "process/SystemInfoTestSupport.h"

#include "quorvan/system/RegistrySources.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

namespace {

using quorvan::system::RegistryValue;
using sysinfotest::EmptyRegistry;

TEST(SystemInfoTest, ErrorTextsCarryTheCodeAndTheSystemsDescription) {
  struct Case {
    std::uint32_t code;
    const char* text;
  };
  // The text is "error", the decimal code and the code as eight lowercase hex digits. ": " and the
  // system's description follow only when it has one, so 100000 and 0xFFFFFFFF get none.
  const Case cases[] = {
      {5, "error 5 (0x00000005): Input/output error"},        {0, "error 0 (0x00000000): Success"},
      {2, "error 2 (0x00000002): No such file or directory"}, {100000, "error 100000 (0x000186a0)"},
      {0xFFFFFFFF, "error 4294967295 (0xffffffff)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SGetWindowsErrorText(c.code), c.text);
}

TEST(SystemInfoTest, MemoryFiguresOfThisMachineAndProcess) {
  std::uint64_t physical = 0, virtualSpace = 0;
  SGetMemoryTotals(physical, virtualSpace);
  EXPECT_GT(physical, 0u);
  // Only loose bounds are checked, since the real figures vary by machine.
  EXPECT_GT(virtualSpace, physical / 1024);

  std::uint64_t workingSet = 0, usedVirtual = 0, privateBytes = 0;
  SGetMemoryUsage(workingSet, usedVirtual, privateBytes);
  EXPECT_GT(workingSet, 0u);
  EXPECT_GE(usedVirtual, workingSet);
  EXPECT_GT(privateBytes, 0u);
  EXPECT_LE(usedVirtual, virtualSpace + (std::uint64_t{1} << 46)); // sanitizer shadow aside
}

TEST(SystemInfoTest, ProcessIdAndAffinity) {
  EXPECT_EQ(SGetCurrentProcessId(), static_cast<std::uint32_t>(getpid()));
  auto [process, system] = SGetProcessAffinityMasks();
  EXPECT_NE(process, 0u);
  // The process mask must be non-empty and a subset of the system mask; unrestricted means the two
  // are equal.
  EXPECT_EQ(process & ~system, 0u);
  EXPECT_EQ(SIsProcessAffinityUnrestricted(), process == system);
}

TEST(SystemInfoTest, TheCLocaleFoldsOnlyAscii) {
  locale_t locale = SGetCLocale();
  ASSERT_NE(locale, locale_t(nullptr));
  // Each call returns the same locale handle.
  EXPECT_EQ(locale, SGetCLocale());
  EXPECT_EQ(strcasecmp_l("TRUE", "true", locale), 0);
  // Two non-ASCII byte sequences that differ only in case are not folded.
  EXPECT_NE(strcasecmp_l("\xC3\x84", "\xC3\xA4", locale), 0);
}

TEST(SystemInfoTest, HardwareModelJoinsMakerAndModel) {
  struct Case {
    const char* maker; // null: missing
    const char* model;
    const char* text;
  };
  // Maker and model are joined with one space and not trimmed, so "Dell Inc. " + " " + " XPS 13"
  // gives three spaces. A missing part leaves the other alone, with no space.
  const Case cases[] = {
      {"LENOVO", "20XW", "LENOVO 20XW"},
      {"Dell Inc. ", " XPS 13", "Dell Inc.   XPS 13"},
      {"QEMU", nullptr, "QEMU"},
      {nullptr, "Model", "Model"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // A fresh registry per case, so one case's values do not carry into the next.
    EmptyRegistry registry;
    if (c.maker)
      EmptyRegistry::Set(quorvan::system::kOemInformationKey, "Manufacturer",
                         RegistryValue::String(c.maker));
    if (c.model)
      EmptyRegistry::Set(quorvan::system::kOemInformationKey, "Model",
                         RegistryValue::String(c.model));
    EXPECT_EQ(SGetHardwareModel(), TString(c.text));
  }
}

TEST(SystemInfoTest, CpuBrandIsTheFirstProcessorsName) {
  {
    EmptyRegistry registry;
    EXPECT_EQ(SGetCpuBrandString(), TString());
    const std::string processors = quorvan::system::kCentralProcessorKey;
    // Only the processor under "\\0" is read; a name under "\\1" alone gives an empty brand.
    EmptyRegistry::Set(processors + "\\1", "ProcessorNameString", RegistryValue::String("Second"));
    EXPECT_EQ(SGetCpuBrandString(), TString());
    EmptyRegistry::Set(processors + "\\0", "ProcessorNameString",
                       RegistryValue::String("AMD EPYC"));
    EXPECT_EQ(SGetCpuBrandString(), TString("AMD EPYC"));
  }
  // This machine's processor has a name in /proc/cpuinfo.
  EXPECT_GT(SGetCpuBrandString().GetLength(), 0);
}

TEST(SystemInfoTest, ThisProcessorIsSupported) {
  SCheckCpuSupported();
}

TEST(SystemInfoDeathTest, AnUnsupportedProcessorEndsTheProgramWithItsMessage) {
  // The expected message is a regular expression, hence the escaped parentheses; the program must
  // exit with code 1.
  EXPECT_EXIT(
      SRefuseUnsupportedCpu(), ::testing::ExitedWithCode(1),
      "CPU unsupported: This software cannot run on this computer because the processor does not "
      "support certain required features \\(CMPXCHG16b instruction\\)");
}

} // namespace
