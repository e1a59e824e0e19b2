// Byte counts as short texts with a decimal unit ("1.5 GB"), and the
// registered texts of those units for translation tables.
//
// Thread-safety: SFormatByteSize keeps no state; the unit texts are built
// during static initialisation and only read afterwards.
#pragma once

#include "Kestos/text/LocalizedText.h"
#include "Kestos/text/TString.h"

#include <cstdint>

class AStringHelper {
public:
  AStringHelper() = delete;

  // Registered under "AStringHelper::<id>" with the empty text; the
  // formatter below writes fixed English units and does not read them.
  static const TLocalizedText sOsSizeBytes;
  static const TLocalizedText sOsSizeKiloBytes;
  static const TLocalizedText sOsSizeMegaBytes;
  static const TLocalizedText sOsSizeGigaBytes;
  static const TLocalizedText sOsSizeTeraBytes;
};

// Decimal units of 1000: "499 Bytes", "0.5 KB", "12 KB", "1.1 MB", "2 GB",
// "1000 GB" (exactly 10^12), "1 TB". One decimal at most, "." always.
TString SFormatByteSize(std::uint64_t byteCount);
