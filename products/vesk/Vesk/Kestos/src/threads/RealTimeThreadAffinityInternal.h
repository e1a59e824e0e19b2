// The placement decision with its inputs spelled out, and the process-wide
// placement it is stored in; for SInitRealTimeThreadAffinity and tests.
#pragma once

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/threads/ProcessorGroups.h"

struct TRealTimePlacement {
  bool mRestrict = false;
  TProcessorMasks mTable; // one mask per processor group
};

// Starts from the performance-core masks and the default restriction; the
// options (null when absent or not loaded) may change both. A process with
// reduced affinity never restricts. A mask value that is not made of "0" and
// "1" is logged and leaves its group's performance-core mask.
TRealTimePlacement SDecideRealTimePlacement(const TProcessorMasks& performanceMasks,
                                            bool restrictByDefault, bool processUnrestricted,
                                            const LOptionsHelper::TOption* restrictOption,
                                            const LOptionsHelper::TOption* maskOption);

void SSetRealTimePlacement(TRealTimePlacement placement);
