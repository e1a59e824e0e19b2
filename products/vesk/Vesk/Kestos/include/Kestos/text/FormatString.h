// TFormatString and SFormat: a format text whose "$1" to "$9" stand for
// arguments and "$$" for a dollar sign, filled in one pass. The format is
// parsed once, when it is set.
//
//   SFormat(TFormatString("(Logged $1 times) $2") << count << message)
//
// Thread-safety: a TFormatString belongs to the thread that builds it;
// SFormat keeps no state.
#pragma once

#include "Kestos/text/TString.h"

#include <cstdint>
#include <vector>

class TFormatString {
public:
  // Where a placeholder's "$" stands, and its argument number (1 to 9), or
  // -1 for "$$".
  struct TPlaceholder {
    std::int32_t mOffset;
    std::int32_t mIndex;
  };

  explicit TFormatString(const TString& format);
  // ASCII, each byte widened as a signed char.
  explicit TFormatString(const char* format);

  TFormatString& operator<<(const TString& argument);
  // ASCII, each byte widened as a signed char.
  TFormatString& operator<<(const char* argument);
  // Decimal.
  TFormatString& operator<<(int argument);

  const TString& GetFormat() const { return mTexts.front(); }
  int GetArgumentCount() const { return static_cast<int>(mTexts.size()) - 1; }
  // Argument k is 1-based, as in its placeholder.
  const TString& GetArgument(int k) const { return mTexts[static_cast<std::size_t>(k)]; }
  const std::vector<TPlaceholder>& GetPlaceholders() const { return mPlaceholders; }
  // The largest argument number in the format; 0 when there is none.
  int GetHighestIndex() const { return mHighestIndex; }

private:
  void Parse();

  // Declared before the placeholders, so that those are released first.
  std::vector<TString> mTexts;
  std::vector<TPlaceholder> mPlaceholders;
  std::int32_t mHighestIndex = 0;
};

// The format with its placeholders replaced. A placeholder without an
// argument stays as written; surplus arguments are ignored; a "$" inside an
// argument is not interpreted. A count that does not match the highest
// placeholder number is reported as a debug line on the "default" channel.
TString SFormat(const TFormatString& format);
