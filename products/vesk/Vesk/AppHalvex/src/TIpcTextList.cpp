/*
 * Holds a list of texts and an error text. A non-empty error makes Count return kErrorCount, and
 * an out-of-range Text returns the error.
 */
#include "AppHalvex/TIpcTextList.h"

void TIpcTextList::Clear() {
  mTexts.clear();
  mError.clear();
}

void TIpcTextList::SetError(const char* text) {
  mError = text ? text : "";
}

const std::string& TIpcTextList::Text(std::uint32_t index) const {
  return index < mTexts.size() ? mTexts[index] : mError;
}

std::uint32_t TIpcTextList::Count() const {
  return mError.empty() ? static_cast<std::uint32_t>(mTexts.size()) : kErrorCount;
}
