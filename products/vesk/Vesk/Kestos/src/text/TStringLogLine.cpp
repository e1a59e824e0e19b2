//===- TStringLogLine.cpp - TStrings in log lines -------------------------===//

#include "Kestos/text/TString.h"
#include "quorvan/logging/LogLine.h"

namespace quorvan::logging::detail {

void appendTString(LogLine& line, const TString& text) {
  // The whole length, NULs included; a moved-from string has none.
  const int length = text.GetLength();
  if (length > 0)
    line << std::u16string_view(text.GetBuffer(), static_cast<std::size_t>(length));
}

} // namespace quorvan::logging::detail
