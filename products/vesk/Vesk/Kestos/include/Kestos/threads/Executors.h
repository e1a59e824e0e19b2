// The executor registry: it numbers the jobs that components post, starts
// them and, while it holds any, polls them every 20 ms through the timer
// dispatcher, reaping those that have finished or failed. A job is a job
// object, its shared state and a job function supplied by the poster, which
// does the work (on a thread of its own or otherwise) and reports its end
// through the shared state.
//
// Thread-safety: a registry, its jobs and the holder are used from one
// thread (the one that posts jobs and runs the dispatcher's calls). The
// shared state is the only meeting point with the job function's threads:
// its state, cancel flag and value are read and written under its mutex. A
// failure to lock that mutex raises std::system_error.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/time/TimerDispatcher.h"

#include <cstdint>
#include <map>
#include <mutex>

class TExecutors;

namespace NExecutor {

// The "no result" type of the jobs this registry runs.
struct TVoid {};

enum EJobState : std::uint32_t {
  kUnknownJob = 0, // only as the state of an id the registry does not hold
  kJobCreated = 1,
  kJobRunning = 2,
  kJobFailed = 3,
  kJobFinished = 4,
};

inline constexpr std::uint32_t kPollIntervalMilliSeconds = 20;

} // namespace NExecutor

// The record a job shares with its job function.
template <class TResult, class TValue> class TExecutionContext : public TForgetable {
public:
  TExecutionContext(TExecutors* executor, std::uint32_t state)
      : mExecutor(executor), mState(state) {}

  TExecutors* Executor() const { return mExecutor; }

  std::uint32_t State() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mState;
  }
  // The job function reports kJobFinished or kJobFailed here when its work
  // ends; afterwards it must not touch the state again.
  void SetState(std::uint32_t state) {
    const std::lock_guard<std::mutex> lock(mMutex);
    mState = state;
  }
  bool IsCancelRequested() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mCancelRequested != 0;
  }
  void RequestCancel() {
    const std::lock_guard<std::mutex> lock(mMutex);
    mCancelRequested = 1;
  }
  TValue Value() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mValue;
  }
  void SetValue(TValue value) {
    const std::lock_guard<std::mutex> lock(mMutex);
    mValue = value;
  }

private:
  mutable std::mutex mMutex;
  TExecutors* mExecutor;
  TValue mValue{};
  std::uint32_t mState;
  std::uint8_t mCancelRequested = 0;
  [[maybe_unused]] std::uint8_t mFlag = 0;
};

using TJobContext = TExecutionContext<NExecutor::TVoid, int>;

// The poster's side of a job.
class IJobFunction {
public:
  // Begins the work; false when it cannot run.
  virtual bool Start(TJobContext& context) = 0;
  // The job is over: reaped, or aborted after Stop.
  virtual void Finish() = 0;
  // Ends running work at once (the registry is going away).
  virtual void Stop() = 0;

protected:
  ~IJobFunction() = default;
};

// What a poster hands over: the object behind the job function (kept alive
// by one count while the job exists) and the function itself.
struct TJobFunction {
  TRefPtr<TForgetable> mOwner;
  IJobFunction* mFunction = nullptr;
};

// A job as the registry sees it.
class IJobData {
public:
  virtual void SetId(std::uint32_t id) = 0;
  virtual std::uint32_t Id() const = 0;
  // Read under the shared state's mutex.
  virtual std::uint32_t State() const = 0;
  virtual bool Start() = 0;
  // Called when the job is reaped, before Finish.
  virtual void Complete() = 0;
  virtual void Finish() = 0;
  // Called on every poll.
  virtual void Update() = 0;
  virtual void Cancel() = 0;
  virtual void Abort() = 0;

protected:
  ~IJobData() = default;
};

template <class TResult, class TValue> class TJobBase;

template <> class TJobBase<NExecutor::TVoid, int> : public TForgetable, public IJobData {
public:
  TJobBase(TJobFunction function, TJobContext* context);
  ~TJobBase() override;

  void SetId(std::uint32_t id) override { mId = id; }
  std::uint32_t Id() const override { return mId; }
  std::uint32_t State() const override;
  // Running, then the job function's start; failed when that refuses.
  bool Start() override;
  void Finish() override;
  // Asks the job function to stop; it is expected to look at the flag.
  void Cancel() override;
  // The job function's Stop, then its Finish.
  void Abort() override;

  TJobContext& Context() const { return *mContext; }

private:
  std::uint32_t mId = 0xFFFFFFFFu;
  TRefPtr<TForgetable> mOwner;
  IJobFunction* mFunction;
  TRefPtr<TJobContext> mContext;
};

// The job of one posted function.
class TSimpleJob final : public TJobBase<NExecutor::TVoid, int> {
public:
  using TJobBase::TJobBase;

  void Complete() override {}
  void Update() override {}
};

// The abstract executor.
class TExecutors : public TForgetable {
public:
  // The new job's id; 0 when it cannot be started.
  virtual std::uint32_t PostFunction(TJobFunction function) = 0;
  // NExecutor::kUnknownJob for an id the registry does not hold.
  virtual std::uint32_t JobState(std::uint32_t id) = 0;
  virtual bool HasJob(std::uint32_t id) = 0;
  virtual bool IsJobFinished(std::uint32_t id) = 0;
  virtual void CancelJob(std::uint32_t id) = 0;
  virtual std::uint64_t JobCount() = 0;
  virtual void SetTimerDispatcher(TTimerDispatcherHolder dispatcher) = 0;
  virtual TTimerDispatcherHolder GetTimerDispatcher() = 0;
  // \p data is the IJobData of \p job. The id; 0 when the job cannot start.
  virtual std::uint32_t AddJob(TRefPtr<TForgetable> job, IJobData* data) = 0;
};

class LExecutors final : public TExecutors {
public:
  // Takes the process-wide timer dispatcher holder.
  LExecutors();
  // Aborts running jobs and removes the periodic call.
  ~LExecutors() override;

  std::uint32_t PostFunction(TJobFunction function) override;
  std::uint32_t JobState(std::uint32_t id) override;
  bool HasJob(std::uint32_t id) override;
  bool IsJobFinished(std::uint32_t id) override;
  void CancelJob(std::uint32_t id) override;
  std::uint64_t JobCount() override;
  void SetTimerDispatcher(TTimerDispatcherHolder dispatcher) override;
  TTimerDispatcherHolder GetTimerDispatcher() override;
  std::uint32_t AddJob(TRefPtr<TForgetable> job, IJobData* data) override;

  // The periodic call: updates every job, then reaps the finished and
  // failed ones in id order.
  void Poll();

private:
  struct TEntry {
    TRefPtr<TForgetable> mJob;
    IJobData* mData = nullptr;
  };

  static void SPoll(void* registry);
  TTimerTarget PollTarget();
  // Registers or removes the periodic call when the table's being
  // non-empty differs from the polling flag.
  void UpdatePeriodicCall();

  std::uint32_t mJobCounter = 0;
  std::map<std::uint32_t, TEntry> mJobs;
  bool mPolling = false;
  TTimerDispatcherHolder mDispatcher;
};

// Makes a registry and keeps it in the process-wide holder, releasing the
// one held before.
void SCreateExecutors();
// The registry in the process-wide holder; null before SCreateExecutors.
TExecutors* SGetExecutors();
