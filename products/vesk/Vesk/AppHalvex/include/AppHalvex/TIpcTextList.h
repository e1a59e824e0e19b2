// TIpcTextList: a list of narrow texts, or an error text in its place. A
// record of the tagged IPC unit; nothing in the program fills one yet.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TIpcTextList {
  static constexpr std::uint32_t kErrorCount = 0xFFFFFFFF;

  // No texts and no error.
  void Clear();
  // A null text clears the error.
  void SetError(const char* text);
  // The error text when index is not below the number of texts.
  const std::string& Text(std::uint32_t index) const;
  // kErrorCount while there is an error.
  std::uint32_t Count() const;

  std::vector<std::string> mTexts;
  std::string mError;
};
