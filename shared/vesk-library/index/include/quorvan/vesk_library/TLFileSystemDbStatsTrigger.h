//===- quorvan/vesk_library/TLFileSystemDbStatsTrigger.h ---------*- C++ -*-===//
//
// TLFileSystemDbStatsTrigger: counts the library's change notifications and,
// once more of them came than the trigger value, asks the file database's
// statistics component whether the planner statistics are stale, running
// "ANALYZE" when they are. The test counts every row of the library, so its
// cost grows with the library: after one, the next waits besides until the
// connection has changed a share of the rows it counted (a quarter of what
// the stale factor lets a count drift), so that the tests of a scan cost in
// all a bounded share of the scan's own writes. Its observer is what the
// browser registers; the trigger owns the observer and the observer points
// back without a count.
// Exceptions of the check and of "ANALYZE" reach the notifying operation.
//
// Thread-safety: none; notifications reach a trigger on one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_TLFILESYSTEMDBSTATSTRIGGER_H
#define QUORVAN_VESK_LIBRARY_TLFILESYSTEMDBSTATSTRIGGER_H

#include "Kestos/files/TFileSystemObserver.h"
#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"

#include <cstdint>

class TFileDatabase;

class TLFileSystemDbStatsTrigger : public TForgetable {
public:
  // Every file removed, added or changed in its metadata counts one change.
  class TObserver : public TFileSystemObserver {
  public:
    explicit TObserver(TLFileSystemDbStatsTrigger* trigger) : mTrigger(trigger) {}

    void FileRemoved(const std::uint32_t& fileId, const TString& path, bool isFolder) override;
    void FileAdded(const std::uint32_t& fileId, bool flag) override;
    void MetadataChanged(const std::uint32_t& fileId) override;

  private:
    friend class TLFileSystemDbStatsTrigger;
    void Count();

    // Cleared when the trigger goes, should the observer outlive it.
    TLFileSystemDbStatsTrigger* mTrigger;
  };

  // \p triggerValue is compared as a signed 32-bit number: from 2^31 on,
  // every change runs the check.
  TLFileSystemDbStatsTrigger(const TRefPtr<TFileDatabase>& database, std::uint32_t triggerValue,
                             float staleFactor);
  ~TLFileSystemDbStatsTrigger() override;

  void Forget() override;

  void CountChange();

  TFileSystemObserver* GetObserver() const { return mObserver.Get(); }
  std::uint32_t GetTriggerValue() const { return mTriggerValue; }
  float GetStaleFactor() const { return mStaleFactor; }
  std::int32_t GetChangeCount() const { return mChangeCount; }
  // For tests that start from a given count.
  void SetChangeCount(std::int32_t count) { mChangeCount = count; }
  const TRefPtr<TFileDatabase>& GetFileDatabase() const { return mDatabase; }

private:
  void ReleaseObserver();
  bool TestIsDue() const;
  void TestStatistics();

  std::uint32_t mTriggerValue;
  float mStaleFactor;
  std::int32_t mChangeCount = 0;
  // Rows to be changed after a test before the next one; 0 before one.
  std::uint64_t mRowSpacing = 0;
  TRefPtr<TFileDatabase> mDatabase;
  TRefPtr<TObserver> mObserver;
};

// A trigger with its observer; the caller registers GetObserver() with the
// browser and keeps the trigger.
TRefPtr<TLFileSystemDbStatsTrigger> SCreateDbStatsTrigger(const TRefPtr<TFileDatabase>& database,
                                                          std::uint32_t triggerValue,
                                                          float staleFactor);

#endif // QUORVAN_VESK_LIBRARY_TLFILESYSTEMDBSTATSTRIGGER_H
