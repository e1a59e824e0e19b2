// A scope that collects the usage-data lines sent while it is alive, through
// a writer that keeps them in memory instead of a file.
//
// Thread-safety: one test thread.
#pragma once

#include "Kestos/diagnostics/UsageData.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/filesystem/Path.h"

#include <string>
#include <vector>

namespace filedbtest {

class ScopedEventWriter {
public:
  ScopedEventWriter() : mWriter(new TEventWriter) { SInstallUsageDataWriter(mWriter.Get()); }
  ~ScopedEventWriter() { SInstallUsageDataWriter(nullptr); }
  ScopedEventWriter(const ScopedEventWriter&) = delete;
  ScopedEventWriter& operator=(const ScopedEventWriter&) = delete;
  const std::vector<std::string>& Lines() const { return mWriter->mLines; }

private:
  class TEventWriter : public AUsageDataWriter {
  public:
    TEventWriter()
        : AUsageDataWriter(quorvan::filesystem::path(), TRefPtr<TLocker>(), TRefPtr<AFile>()) {}
    void WriteLine(const std::string& line) override { mLines.push_back(line); }
    std::vector<std::string> mLines;
  };

  TRefPtr<TEventWriter> mWriter;
};

} // namespace filedbtest
