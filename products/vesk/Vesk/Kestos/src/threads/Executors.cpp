/*
 * Runs posted jobs and polls them from a timer. PostFunction wraps a function in a TSimpleJob with
 * its own TJobContext and hands it to AddJob, which numbers it, stores it in mJobs and starts it.
 * While mJobs is not empty, a dispatcher timer calls Poll, which updates each job and removes
 * those that finished or failed. The timer goes away once no jobs remain, and SGetExecutors reads
 * the one LExecutors installed by SCreateExecutors.
 */
#include "Kestos/threads/Executors.h"

#include <utility>
#include <vector>

using NExecutor::kJobFailed;
using NExecutor::kJobFinished;
using NExecutor::kJobRunning;

TJobBase<NExecutor::TVoid, int>::TJobBase(TJobFunction function, TJobContext* context)
    : mOwner(std::move(function.mOwner)), mFunction(function.mFunction), mContext(context) {}

TJobBase<NExecutor::TVoid, int>::~TJobBase() = default;

std::uint32_t TJobBase<NExecutor::TVoid, int>::State() const {
  return mContext->State();
}

bool TJobBase<NExecutor::TVoid, int>::Start() {
  // The job function's thread may already report through the state, so
  // every store takes the state's mutex.
  mContext->SetState(kJobRunning);
  const bool ok = mFunction->Start(*mContext);
  if (!ok)
    mContext->SetState(kJobFailed);
  return ok;
}

void TJobBase<NExecutor::TVoid, int>::Finish() {
  mFunction->Finish();
}

void TJobBase<NExecutor::TVoid, int>::Cancel() {
  mContext->RequestCancel();
}

void TJobBase<NExecutor::TVoid, int>::Abort() {
  mFunction->Stop();
  mFunction->Finish();
}

LExecutors::LExecutors() : mDispatcher(SGetTimerDispatcher()) {}

LExecutors::~LExecutors() {
  // The map is emptied before any abort, so anything that reaches this object during Abort finds
  // no jobs. Jobs that are not running are released without Abort.
  std::map<std::uint32_t, TEntry> jobs = std::exchange(mJobs, {});
  for (auto& [id, entry] : jobs)
    if (entry.mData->State() == kJobRunning)
      entry.mData->Abort();
  jobs.clear();
  if (mPolling) {
    mPolling = false;
    mDispatcher->RemoveTimer(PollTarget());
  }
}

std::uint32_t LExecutors::PostFunction(TJobFunction function) {
  TRefPtr<TJobContext> context(new TJobContext(this, NExecutor::kJobCreated));
  TRefPtr<TSimpleJob> job(new TSimpleJob(std::move(function), context.Get()));
  IJobData* data = job.Get();
  return AddJob(std::move(job), data);
}

// The id is set and the entry is stored before Start runs. If Start fails, the entry is removed
// again, 0 is returned and the timer is left unchanged.
std::uint32_t LExecutors::AddJob(TRefPtr<TForgetable> job, IJobData* data) {
  const std::uint32_t id = ++mJobCounter;
  data->SetId(id);
  mJobs.try_emplace(id, TEntry{std::move(job), data});
  if (!data->Start()) {
    mJobs.erase(id);
    return 0;
  }
  UpdatePeriodicCall();
  return id;
}

std::uint32_t LExecutors::JobState(std::uint32_t id) {
  const auto found = mJobs.find(id);
  return found == mJobs.end() ? NExecutor::kUnknownJob : found->second.mData->State();
}

bool LExecutors::HasJob(std::uint32_t id) {
  return mJobs.count(id) != 0;
}

bool LExecutors::IsJobFinished(std::uint32_t id) {
  return JobState(id) == kJobFinished;
}

void LExecutors::CancelJob(std::uint32_t id) {
  const auto found = mJobs.find(id);
  if (found != mJobs.end())
    found->second.mData->Cancel();
}

std::uint64_t LExecutors::JobCount() {
  return mJobs.size();
}

void LExecutors::SetTimerDispatcher(TTimerDispatcherHolder dispatcher) {
  mDispatcher = std::move(dispatcher);
}

TTimerDispatcherHolder LExecutors::GetTimerDispatcher() {
  return mDispatcher;
}

void LExecutors::Poll() {
  // Entries are copied out first and erased only after the loop, since erasing inside the
  // range-for would break its iteration. Each copy also carries the job's reference, so the job
  // outlives its erase until finished is cleared.
  std::vector<TEntry> finished;
  for (auto& [id, entry] : mJobs) {
    entry.mData->Update();
    const std::uint32_t state = entry.mData->State();
    if (state == kJobFailed || state == kJobFinished)
      finished.push_back(entry);
  }
  for (const TEntry& entry : finished) {
    entry.mData->Complete();
    entry.mData->Finish();
    mJobs.erase(entry.mData->Id());
  }
  finished.clear();
  UpdatePeriodicCall();
}

void LExecutors::SPoll(void* registry) {
  static_cast<LExecutors*>(registry)->Poll();
}

TTimerTarget LExecutors::PollTarget() {
  return {&SPoll, &SPoll, this};
}

// mPolling records whether the timer is registered, so the dispatcher is called only when the map
// turns empty or non-empty.
void LExecutors::UpdatePeriodicCall() {
  const bool hasJobs = !mJobs.empty();
  if (hasJobs == mPolling)
    return;
  mPolling = hasJobs;
  if (hasJobs)
    mDispatcher->AddTimer(NExecutor::kPollIntervalMilliSeconds, PollTarget(), 0);
  else
    mDispatcher->RemoveTimer(PollTarget());
}

namespace {

TRefPtr<TExecutors>& Registry() {
  static TRefPtr<TExecutors> registry;
  return registry;
}

} // namespace

void SCreateExecutors() {
  Registry() = new LExecutors;
}

TExecutors* SGetExecutors() {
  return Registry().Get();
}
