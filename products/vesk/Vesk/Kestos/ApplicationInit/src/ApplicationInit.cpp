/*
 * Carries out the framework's start-up in SInitApplication, in one fixed sequence, and holds the
 * pieces it installs. The memory reserve is a chain of malloc blocks, each block's first bytes
 * pointing to the next, built once at start-up and handed back by the fatal-error handler before
 * it does anything else. The start-up log writes one info line per fact, and processor masks are
 * written in binary, cut to each group's processor count.
 */
#include "Kestos/environment/ApplicationInit.h"

#include "Kestos/crash/CrashHandling.h"
#include "Kestos/diagnostics/AProfile.h"
#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/diagnostics/UsageData.h"
#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/environment/ResourceManager.h"
#include "Kestos/errors/ExceptionReport.h"
#include "Kestos/errors/FatalError.h"
#include "Kestos/files/FileComparator.h"
#include "Kestos/process/OsVersion.h"
#include "Kestos/process/Registry.h"
#include "Kestos/process/SystemInfo.h"
#include "Kestos/process/UrlSchemeHandlers.h"
#include "Kestos/threads/Executors.h"
#include "Kestos/threads/ThreadContext.h"
#include "Kestos/values/TAppInfo.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/MetadataReaders.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <exception>
#include <new>

namespace {

// Memory reserve

constexpr std::int32_t kReserveBlockSizes[] = {120, 2040, 65500, 1047552};
// Per row: 0x280000 is 2621440 bytes, which gives 40 blocks of 65500 and 2 of 1047552.
constexpr std::int32_t kReserveBudget = 0x280000;
// Rows of smaller blocks are held in blocks of this size. A block costs one
// page touched (its header) instead of one for every 34 small blocks, and
// below the C runtime's mmap threshold it goes back to the heap's free
// lists when released, where small requests are cut from it again.
constexpr std::int32_t kReserveSmallestBlock = 65500;

// The link is stored inside the block itself, so the chain costs no memory beyond the blocks.
struct TReserveBlock {
  TReserveBlock* mNext;
};
// Newest block first; null when the reserve is empty.
TReserveBlock* sReserveHead = nullptr;

// Start-up log

quorvan::logging::LogLine InitLine() {
  // Every start-up line goes to the default channel at info level.
  return quorvan::logging::openDefaultLine(quorvan::logging::Level::info);
}

// Width is the number of set bits across both core masks of the first group with that number, 0
// when none matches.
std::uint32_t GroupWidth(const std::vector<TProcessorGroup>& groups, std::uint32_t groupNumber) {
  for (const TProcessorGroup& group : groups)
    if (group.mGroupNumber == groupNumber)
      return std::popcount(group.mPerformanceCoreMask) + std::popcount(group.mEfficiencyCoreMask);
  return 0;
}

// One entry per group, in SGetProcessorGroups order, with performance and efficiency cores
// combined.
TProcessorMasks AllCoreMasks() {
  TProcessorMasks masks;
  for (const TProcessorGroup& group : SGetProcessorGroups())
    masks.emplace_back(group.mGroupNumber, group.mEfficiencyCoreMask | group.mPerformanceCoreMask);
  return masks;
}

} // namespace

void SAllocateMemoryReserve() {
  for (std::int32_t row : kReserveBlockSizes) {
    // The 120- and 2040-byte rows are held in 65500-byte blocks, so three rows of 40 blocks plus 2
    // of the largest, about 10 MB in all.
    const std::int32_t size = std::max(row, kReserveSmallestBlock);
    for (std::int32_t n = kReserveBudget / size; n > 0; --n) {
      auto* block = static_cast<TReserveBlock*>(std::malloc(static_cast<std::size_t>(size)));
      // The blocks gathered so far are kept; a second call to this function adds to the chain
      // rather than replacing it.
      if (!block)
        return; // a reserve that cannot be had is not worth failing start-up for
      block->mNext = sReserveHead;
      sReserveHead = block;
    }
  }
}

void SFreeMemoryReserve() {
  // Pops until the head is null, so freeing an already empty reserve does nothing.
  while (TReserveBlock* block = sReserveHead) {
    sReserveHead = block->mNext;
    std::free(block);
  }
}

std::size_t SMemoryReserveBlockCount() {
  std::size_t count = 0;
  for (TReserveBlock* block = sReserveHead; block; block = block->mNext)
    ++count;
  return count;
}

std::string SFormatProcessorMasks(const TProcessorMasks& masks,
                                  const std::vector<TProcessorGroup>& groups) {
  std::string text;
  for (std::size_t i = 0; i < masks.size(); ++i) {
    if (i)
      text += ',';
    // Example: a group whose masks are 0xF0 and 0x0F has width 8, so mask 0x0F prints as 00001111;
    // bits above the width are dropped and an unlisted group prints nothing between its commas.
    std::uint32_t width = GroupWidth(groups, masks[i].first);
    // Counts down from width-1 to 0 so the highest bit is written first; the post-decrement also
    // keeps a width of 0 from writing anything.
    for (std::uint32_t bit = width; bit-- > 0;)
      text += ((masks[i].second >> bit) & 1) ? '1' : '0';
  }
  return text;
}

void SLogStartupInfo() {
  const TAppInfo& info = SGetAppInfo();
  InitLine() << "Init: Version: '" << info.GetFullVersionText() << "' " << info.GetVersionBcd();
  InitLine() << "Init: BuildRevisions: " << info.GetCommitHash();
  InitLine() << "Init: Commit ID: '" << info.GetCommitHash() << "'";
  // Must run before SGetOsDescription is read.
  SInitOsDescription();
  InitLine() << "Init: OS: '" << SGetOsDescription() << "'";
  InitLine() << "Init: BuildType: 'Release'";
  InitLine() << "Init: Pid: " << SGetCurrentProcessId();
  TString model = SGetHardwareModel();
  // Written only when the model is non-empty, so this line may be absent.
  if (model.GetLength() > 0)
    InitLine() << "Init: Hardware Model: '" << model << "'";
  InitLine() << "Init: CPU Brand String: '" << SGetCpuBrandString() << "'";
  InitLine() << "Init: CPU Count: "
             << SGetRegistrySubKeyCount(
                    TString(u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor"));
  InitLine() << "Init: Logical High-Performance Core Count: " << SCountPerformanceCores();
  InitLine() << "Init: Logical Power-Efficient Core Count: " << SCountEfficiencyCores();
  InitLine() << "Init: High-Performance Cores Processor Mask(s): "
             << SFormatProcessorMasks(SGetPerformanceCoreMasks());
  InitLine() << "Init: All Cores Processor Mask(s): " << SFormatProcessorMasks(AllCoreMasks());
  std::uint64_t physical = 0, addressSpace = 0;
  SGetMemoryTotals(physical, addressSpace);
  InitLine() << "Init: Physical RAM: " << physical << " B";
  InitLine() << "Init: Address Space: " << addressSpace << " B";
  InitLine() << "Init: "
             << "64"
             << "-bit Edition";
}

void SLogGraphicsDevices() {
  for (const TString& name : SGetDisplayDeviceNames())
    quorvan::logging::openUnconditionalInfoLine() << "Init: GraphicsDevice: '" << name << "'";
}

void STerminateHandler() {
  quorvan::logging::openDefaultLine(quorvan::logging::Level::error)
      << "FatalError: Uncaught exception";
  // After the error line, the fatal error is raised with the handler's name as its text.
  SShowFatalError(TString("GTerminateHandler"));
}

void SNewHandler() {
  SFatalOutOfMemory();
}

void SFatalErrorHandler(const TString& text) {
  // Freed first, so the steps below have heap to work with even after an allocation failure.
  SFreeMemoryReserve();
  // The usage event and memory log are written only on the main thread or a thread of the
  // main-like kind; other threads go straight to the fatal display.
  if (SGetStoredThreadContext() == kMainThreadContext || SIsThreadOfKind(kMainLikeThreadKind)) {
    SWriteUsageDataLine(SMakeAbortUsageEvent(text));
    SLogMemoryUsage();
  }
  SShowFatalError(text);
}

void SInitApplication() {
  SInstallCrashHandlers();
  SInitProfileLogIfEnabled();
  // Terminate and new handlers are set before the log and the reserve, so uncaught exceptions and
  // failed allocations from here on take the fatal path.
  std::set_terminate(&STerminateHandler);
  std::set_new_handler(&SNewHandler);
  SLogStartupInfo();
  // The reserve exists before the hook that frees it is installed.
  SAllocateMemoryReserve();
  SSetFatalErrorHook(&SFatalErrorHandler);
  TFileComparatorRegistry::Register(TRefPtr<TFileComparator>(new TGenericFileComparator));
  // Makes no browser and opens no database: the reader's first Read does.
  SRegisterFolderMetadataReader();
  for (const char* scheme : {"http", "https", "mailto"})
    SRegisterUrlSchemeHandler(SUrlSchemeHandlers(), TString(scheme),
                              SMakeUrlSchemeHandler<SOpenUrl>());
  SCreateExecutors();
  // Needs the current environment set up beforehand, since the resources folder comes from it.
  SSetResourceManager(TRefPtr<AResourceManager>(
      new AFileBasedResourceManager(NAppEnv::SCurrentAppEnv()->ResourcesFolder())));
  // Bad debug options are reported last, after every service is in place.
  LOptionsHelper::ReportBadOptions();
}
