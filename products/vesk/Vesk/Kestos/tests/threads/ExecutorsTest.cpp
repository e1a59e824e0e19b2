/*
 * Tests LExecutors, the job registry: ids, states, the periodic poll it registers with the timer
 * dispatcher, reaping of finished and failed jobs, cancelling and teardown. TTestFunction is a job
 * function whose end each test controls, recording its start, finish and stop calls in the
 * fixture's event list, while TLoggingJob adds update and complete events. The fixture installs a
 * test dispatcher whose mAdded and mRemoved record the periodic call. PollUntilEmpty drives
 * SRunPeriodicTimers until the registry has reaped every job.
 */
#include "Kestos/threads/Executors.h"

#include "Kestos/threads/TThread.h"
#include "Kestos/time/PeriodicTimers.h"
#include "time/TimerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using NExecutor::kJobCreated;
using NExecutor::kJobFailed;
using NExecutor::kJobFinished;
using NExecutor::kJobRunning;
using NExecutor::kUnknownJob;
using timertest::TInstalledDispatcher;

using TEvents = std::vector<std::string>;

// A job function whose end the test decides: it refuses to start, ends
// inside Start, or keeps running until told (or cancelled) on a thread of
// its own.
class TTestFunction : public TForgetable, public IJobFunction {
public:
  enum EMode { kRefuse, kEndAtOnce, kOnThread };

  TTestFunction(EMode mode, TEvents& events) : mMode(mode), mEvents(events) {}
  // Joining here keeps Work from touching a destroyed object when a test never ended the thread.
  ~TTestFunction() override { mThread.Join(); }

  bool Start(TJobContext& context) override {
    mEvents.push_back("start");
    // Kept for Work, which polls the cancel request and writes the end state through it.
    mContext = &context;
    EXPECT_EQ(context.State(), kJobRunning);
    switch (mMode) {
    case kRefuse:
      return false;
    case kEndAtOnce:
      context.SetState(mEndState);
      return true;
    case kOnThread:
      // A thread that fails to start counts as a refusal.
      return mThread.Start();
    }
    return false;
  }
  void Finish() override {
    mEvents.push_back("finish");
    // Joining makes sure Work has returned before the registry is done with the job.
    mThread.Join();
  }
  void Stop() override {
    mEvents.push_back("stop");
    mStop = true;
  }

  // Lets the thread end with \p state.
  void End(std::uint32_t state) {
    mEndState = state;
    mStop = true;
  }
  // The owner reference raises the function's count, which the tests read back to see when the
  // registry lets go: 2 while registered, 1 after.
  TJobFunction Function() { return {TRefPtr<TForgetable>(this), this}; }

  // Read by Start in kEndAtOnce and by Work; it defaults to finished, so a cancelled thread also
  // ends as finished.
  std::uint32_t mEndState = kJobFinished;

private:
  static void Work(void* object) {
    auto* self = static_cast<TTestFunction*>(object);
    // Stops on End or on a cancel request, whichever comes first.
    while (!self->mStop && !self->mContext->IsCancelRequested())
      std::this_thread::yield();
    self->mContext->SetState(self->mEndState);
  }

  EMode mMode;
  TEvents& mEvents;
  TJobContext* mContext = nullptr;
  std::atomic<bool> mStop{false};
  TThread mThread{this, &Work, "TestJob"};
};

// A job of its own kind, to see the registry's calls of the hooks that
// TSimpleJob leaves empty.
class TLoggingJob final : public TJobBase<NExecutor::TVoid, int> {
public:
  // Each job gets a fresh context bound to the registry and starting in kJobCreated, plus the
  // function's owner reference.
  TLoggingJob(TTestFunction& function, TEvents& events, TExecutors* executors)
      : TJobBase(function.Function(), new TJobContext(executors, kJobCreated)), mEvents(events) {}

  void Complete() override { mEvents.push_back("complete " + std::to_string(Id())); }
  void Update() override { mEvents.push_back("update " + std::to_string(Id())); }

private:
  TEvents& mEvents;
};

class ExecutorsTest : public testing::Test {
protected:
  TRefPtr<TTestFunction> MakeFunction(TTestFunction::EMode mode) {
    return TRefPtr<TTestFunction>(new TTestFunction(mode, mEvents));
  }
  // Runs dispatcher rounds while the registry holds \p count jobs (or
  // gives up after a few seconds).
  static void PollWhileCount(LExecutors& executors, std::uint64_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (executors.JobCount() == count && std::chrono::steady_clock::now() < end)
      SRunPeriodicTimers();
  }
  static void PollUntilEmpty(LExecutors& executors) {
    while (executors.JobCount() != 0) {
      const std::uint64_t count = executors.JobCount();
      PollWhileCount(executors, count);
      // A round that reaps nothing within the timeout ends the test instead of looping forever.
      if (executors.JobCount() == count)
        FAIL() << "jobs not reaped";
    }
  }

  TInstalledDispatcher mDispatcher;
  TEvents mEvents;
};

// Every added job takes an id, even a refused one: the refusal returns 0 yet uses up 2, so the
// next job gets 3. Unknown ids, 0 and the maximum included, report kUnknownJob and may be passed
// to CancelJob.
TEST_F(ExecutorsTest, IdsCountEveryAddedJobAndFailedStartsAreDropped) {
  TRefPtr<LExecutors> executors(new LExecutors);
  TRefPtr<TTestFunction> running = MakeFunction(TTestFunction::kOnThread);
  TRefPtr<TTestFunction> refusing = MakeFunction(TTestFunction::kRefuse);

  EXPECT_EQ(executors->PostFunction(running->Function()), 1u);
  EXPECT_EQ(executors->PostFunction(refusing->Function()), 0u);
  EXPECT_FALSE(executors->HasJob(2));
  EXPECT_EQ(executors->JobCount(), 1u);
  // The refused job's owner count went with it.
  EXPECT_EQ(refusing->GetReferenceCount(), 1u);

  TRefPtr<TTestFunction> next = MakeFunction(TTestFunction::kEndAtOnce);
  EXPECT_EQ(executors->PostFunction(next->Function()), 3u);

  EXPECT_EQ(executors->JobState(1), kJobRunning);
  EXPECT_FALSE(executors->IsJobFinished(1));
  EXPECT_EQ(executors->JobState(3), kJobFinished);
  EXPECT_TRUE(executors->IsJobFinished(3));
  for (const std::uint32_t unknown : {0u, 2u, 4u, 0xFFFFFFFFu}) {
    EXPECT_EQ(executors->JobState(unknown), kUnknownJob);
    EXPECT_FALSE(executors->IsJobFinished(unknown));
    EXPECT_FALSE(executors->HasJob(unknown));
    executors->CancelJob(unknown);
  }
  // Ends the spinning thread so that PollUntilEmpty can reap the job.
  running->End(kJobFinished);
  PollUntilEmpty(*executors);
}

// The periodic call is registered only once a job is actually running, so the refused job adds
// nothing. It runs every 20 with argument 0, is added once for two jobs, is removed only when the
// last job is reaped, and is added anew for the next job after that.
TEST_F(ExecutorsTest, PeriodicCallFollowsTheTable) {
  TRefPtr<LExecutors> executors(new LExecutors);
  TRefPtr<TTestFunction> first = MakeFunction(TTestFunction::kOnThread);
  TRefPtr<TTestFunction> second = MakeFunction(TTestFunction::kOnThread);
  TRefPtr<TTestFunction> refusing = MakeFunction(TTestFunction::kRefuse);

  executors->PostFunction(refusing->Function());
  EXPECT_TRUE(mDispatcher->mAdded.empty());

  executors->PostFunction(first->Function());
  executors->PostFunction(second->Function());
  ASSERT_EQ(mDispatcher->mAdded.size(), 1u);
  EXPECT_EQ(mDispatcher->mAdded[0].interval, 20u);
  EXPECT_EQ(mDispatcher->mAdded[0].argument, 0u);
  EXPECT_EQ(SCountPeriodicTimers(), 1u);

  first->End(kJobFinished);
  // Waits for the count to drop from 2 as the first job is reaped.
  PollWhileCount(*executors, 2);
  ASSERT_EQ(executors->JobCount(), 1u);
  EXPECT_EQ(mDispatcher->mRemoved, 0);

  second->End(kJobFinished);
  PollUntilEmpty(*executors);
  EXPECT_EQ(mDispatcher->mRemoved, 1);
  EXPECT_EQ(SCountPeriodicTimers(), 0u);

  // Idle again: the next job registers the call anew.
  TRefPtr<TTestFunction> third = MakeFunction(TTestFunction::kOnThread);
  executors->PostFunction(third->Function());
  EXPECT_EQ(mDispatcher->mAdded.size(), 2u);
  third->End(kJobFinished);
  PollUntilEmpty(*executors);
}

// Poll first calls Update on every job in id order, then Complete followed by the function's
// Finish for each finished or failed job, again by id; job 2 is still running and stays.
TEST_F(ExecutorsTest, PollUpdatesEveryJobAndReapsFinishedAndFailedInIdOrder) {
  TRefPtr<LExecutors> executors(new LExecutors);
  TRefPtr<TTestFunction> failing = MakeFunction(TTestFunction::kOnThread);
  TRefPtr<TTestFunction> running = MakeFunction(TTestFunction::kOnThread);
  TRefPtr<TTestFunction> finishing = MakeFunction(TTestFunction::kEndAtOnce);
  for (TTestFunction* function : {failing.Get(), running.Get(), finishing.Get()}) {
    TRefPtr<TLoggingJob> job(new TLoggingJob(*function, mEvents, executors.Get()));
    executors->AddJob(job, job.Get());
  }
  failing->End(kJobFailed);
  // End only signals the thread, so this waits until the thread has set the failed state before
  // polling.
  while (executors->JobState(1) != kJobFailed)
    std::this_thread::yield();
  // Drops the start events so that only Poll's calls are compared.
  mEvents.clear();

  executors->Poll();
  EXPECT_EQ(mEvents, (TEvents{"update 1", "update 2", "update 3", "complete 1", "finish",
                              "complete 3", "finish"}));
  EXPECT_FALSE(executors->HasJob(1));
  EXPECT_TRUE(executors->HasJob(2));
  EXPECT_FALSE(executors->HasJob(3));
  // Reaped jobs let go of their owners.
  EXPECT_EQ(failing->GetReferenceCount(), 1u);
  EXPECT_EQ(finishing->GetReferenceCount(), 1u);
  EXPECT_EQ(running->GetReferenceCount(), 2u);

  running->End(kJobFinished);
  PollUntilEmpty(*executors);
}

// The cancel request reaches Work through the shared TJobContext; the thread then sets its default
// end state, and the job is reaped with Finish but never gets Stop.
TEST_F(ExecutorsTest, CancelReachesTheJobFunctionThroughTheSharedState) {
  TRefPtr<LExecutors> executors(new LExecutors);
  TRefPtr<TTestFunction> function = MakeFunction(TTestFunction::kOnThread);
  const std::uint32_t id = executors->PostFunction(function->Function());

  executors->CancelJob(id);
  PollUntilEmpty(*executors);
  EXPECT_EQ(executors->JobCount(), 0u);
  EXPECT_EQ(mEvents, (TEvents{"start", "finish"}));
}

// Destroying the registry calls Stop only for the still running job, produces one finish in all,
// removes the periodic call and releases both owner references.
TEST_F(ExecutorsTest, DestructionAbortsOnlyRunningJobsAndRemovesThePoll) {
  TRefPtr<TTestFunction> running = MakeFunction(TTestFunction::kOnThread);
  TRefPtr<TTestFunction> finished = MakeFunction(TTestFunction::kEndAtOnce);
  {
    TRefPtr<LExecutors> executors(new LExecutors);
    executors->PostFunction(running->Function());
    executors->PostFunction(finished->Function());
    // Clears the start events so that only teardown's calls are checked.
    mEvents.clear();
  }
  EXPECT_EQ(mEvents, (TEvents{"stop", "finish"}));
  EXPECT_EQ(mDispatcher->mRemoved, 1);
  EXPECT_EQ(SCountPeriodicTimers(), 0u);
  EXPECT_EQ(running->GetReferenceCount(), 1u);
  EXPECT_EQ(finished->GetReferenceCount(), 1u);
}

// Creating a second TInstalledDispatcher makes it the current one, so SGetTimerDispatcher returns
// it; once it is handed over, the periodic call is added to and removed from it, not from the
// dispatcher the registry started with.
TEST_F(ExecutorsTest, RegistryKeepsTheDispatcherItWasGiven) {
  TRefPtr<LExecutors> executors(new LExecutors);
  EXPECT_EQ(executors->GetTimerDispatcher().Get(), mDispatcher.operator->());

  TInstalledDispatcher other;
  executors->SetTimerDispatcher(SGetTimerDispatcher());
  TRefPtr<TTestFunction> function = MakeFunction(TTestFunction::kEndAtOnce);
  executors->PostFunction(function->Function());
  EXPECT_TRUE(mDispatcher->mAdded.empty());
  EXPECT_EQ(other->mAdded.size(), 1u);
  PollUntilEmpty(*executors);
  EXPECT_EQ(other->mRemoved, 1);
}

// A second SCreateExecutors replaces the process-wide registry with an empty one, and the old
// registry's teardown stops its running job.
TEST_F(ExecutorsTest, ProcessWideRegistryReplacesTheOneBefore) {
  SCreateExecutors();
  TExecutors* first = SGetExecutors();
  ASSERT_NE(first, nullptr);
  TRefPtr<TTestFunction> function = MakeFunction(TTestFunction::kOnThread);
  EXPECT_EQ(first->PostFunction(function->Function()), 1u);

  SCreateExecutors();
  EXPECT_NE(SGetExecutors(), nullptr);
  EXPECT_EQ(SGetExecutors()->JobCount(), 0u);
  // The first registry is gone: its running job was aborted.
  EXPECT_EQ(mEvents, (TEvents{"start", "stop", "finish"}));
}

} // namespace
