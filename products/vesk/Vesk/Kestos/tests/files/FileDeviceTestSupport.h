// Helpers of the file-device tests: a scratch folder with plain-file
// helpers that bypass the devices, the text id of a device error, and a
// translated text for a device error.
#pragma once

#include "Kestos/errors/TException.h"

#include "quorvan/filesystem/Path.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/testing/ThrownTextId.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fdevtest {

class ScratchFolder {
public:
  std::string Disk(const std::string& name) const { return mFolder.At(name); }
  quorvan::filesystem::path Path(const std::string& name) const {
    return quorvan::filesystem::path(Disk(name));
  }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Disk(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const { return mFolder.Read(name); }
  bool Has(const std::string& name) const { return std::filesystem::exists(Disk(name)); }

  // The sorted names in the folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mFolder.Root()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  quorvan::testing::TempFolder mFolder{"fdev"};
};

// The text id of the TException that \p action raises, or "none".
template <class F> std::string RaisedTextId(F&& action) {
  return quorvan::testing::ThrownTextId<TException>(std::forward<F>(action));
}

// Gives a registered text, while alive, the text that a translation would
// give it: the system's own texts of the devices are empty, so their errors
// name their path only once translated. \p translation keeps the class and
// the id.
class ScopedTranslation {
public:
  ScopedTranslation(const TLocalizedText& text, const TLocalizedText& translation)
      : mText(const_cast<TLocalizedText&>(text)), mSaved(text) {
    mText = translation;
  }
  ~ScopedTranslation() { mText = mSaved; }
  ScopedTranslation(const ScopedTranslation&) = delete;
  ScopedTranslation& operator=(const ScopedTranslation&) = delete;

private:
  TLocalizedText& mText;
  TLocalizedText mSaved;
};

} // namespace fdevtest
