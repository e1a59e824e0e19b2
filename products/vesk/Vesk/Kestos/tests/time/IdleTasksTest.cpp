/*
 * Tests for the idle task list over a fake clock. The fixture points TMilliSecondsStamp at mNow
 * and adds tasks A to D; a task logs its letter when called and may also advance the clock, remove
 * a task or throw. Pass clears the log and runs one idle pass, so its result is the order of the
 * calls. The tests cover the deadline handed to tasks, ending a pass once a task overruns,
 * starting the next pass with the task that was skipped, removal during a call, and the handling
 * of TException and of other exceptions. The destructor removes the tasks and restores the saved
 * time source and offset.
 */
#include "Kestos/time/IdleTasks.h"

#include "Kestos/errors/ExceptionReport.h"
#include "Kestos/errors/TException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class IdleTasksTest;

// A task that logs its name and then does what the test set up for it.
struct TNamedTask {
  static void Call(void* data, const TMilliSecondsStamp& deadline);
  // Built again on each call; add and remove both use it, relying on equal values naming the same
  // task.
  TIdleTask Task() { return {nullptr, &Call, this}; }

  char mName;
  IdleTasksTest* mTest;
  std::int32_t mTakesMilliSeconds = 0; // advances the fake clock
  TNamedTask* mRemoves = nullptr;
  bool mThrowsTException = false;
  bool mThrowsOther = false;
  // Deadline time handed to the latest call.
  std::int64_t mDeadlineSeen = 0;
};

// Tasks A to D in order, over a fake clock.
class IdleTasksTest : public ::testing::Test {
protected:
  // The initializer list swaps in the fake source and a zero offset, saving the previous values
  // for the destructor to restore.
  IdleTasksTest()
      : mSavedSource(TMilliSecondsStamp::SetTimeSource([this] { return mNow; })),
        mSavedOffset(TMilliSecondsStamp::SetTimeOffset(0)) {
    for (TNamedTask* task : Tasks())
      SAddIdleTask(task->Task());
  }
  ~IdleTasksTest() override {
    for (TNamedTask* task : Tasks())
      SRemoveIdleTask(task->Task());
    TMilliSecondsStamp::SetTimeSource(mSavedSource);
    TMilliSecondsStamp::SetTimeOffset(mSavedOffset);
  }

  std::vector<TNamedTask*> Tasks() { return {&mA, &mB, &mC, &mD}; }

  std::string Pass() {
    mLog.clear();
    SRunIdleTasks();
    return mLog;
  }

public:
  // Public so TNamedTask::Call can advance the clock and append to the log.
  std::int32_t mNow = 1000;
  std::string mLog;

protected:
  TMilliSecondsStamp::TTimeSource mSavedSource;
  std::int64_t mSavedOffset;
  TNamedTask mA{'A', this};
  TNamedTask mB{'B', this};
  TNamedTask mC{'C', this};
  TNamedTask mD{'D', this};
};

void TNamedTask::Call(void* data, const TMilliSecondsStamp& deadline) {
  auto* task = static_cast<TNamedTask*>(data);
  task->mTest->mLog += task->mName;
  task->mDeadlineSeen = deadline.GetTime();
  // std::exchange makes each setting one-shot: it acts on the next call and then returns to its
  // default.
  task->mTest->mNow += std::exchange(task->mTakesMilliSeconds, 0);
  if (TNamedTask* removed = std::exchange(task->mRemoves, nullptr))
    SRemoveIdleTask(removed->Task());
  if (std::exchange(task->mThrowsTException, false))
    throw TException(TLocalizedText("idle task failed"));
  if (std::exchange(task->mThrowsOther, false))
    throw std::runtime_error("idle task broke");
}

TEST_F(IdleTasksTest, PassCallsEveryTaskInOrderWithTheDeadline) {
  EXPECT_EQ(SCountIdleTasks(), 4u);
  EXPECT_EQ(Pass(), "ABCD");
  // The deadline is the clock at the start of the pass, 1000 here, plus kIdlePassMilliSeconds.
  EXPECT_EQ(mA.mDeadlineSeen, 1000 + kIdlePassMilliSeconds);
  EXPECT_EQ(Pass(), "ABCD");
}

TEST_F(IdleTasksTest, DeadlineCountsOnlyWhenPassed) {
  mB.mTakesMilliSeconds = 40;
  EXPECT_EQ(Pass(), "ABCD");
  mB.mTakesMilliSeconds = 41;
  // The boundary lies between 40 and 41 ms: reaching the deadline exactly lets the pass go on, and
  // going one past it ends the pass after B.
  EXPECT_EQ(Pass(), "AB");
}

TEST_F(IdleTasksTest, LongTaskEndsThePassAndTheRestGoFirstNextTime) {
  mB.mTakesMilliSeconds = 50;
  EXPECT_EQ(Pass(), "AB");
  // C was next: it goes first, and is skipped in the walk.
  EXPECT_EQ(Pass(), "CABD");
  // Once the skipped task has run first, the following pass is in plain order again.
  EXPECT_EQ(Pass(), "ABCD");
}

// The pass that resumed B would go on with C, not with B again.
TEST_F(IdleTasksTest, ResumedTaskIsNotResumedTwiceInARow) {
  std::string calls;
  for (int pass = 0; pass < 3; ++pass) {
    mA.mTakesMilliSeconds = 50;
    calls += Pass() + "|";
  }
  // A overruns on every pass: pass one ends after A; pass two runs B first, then A overruns again;
  // pass three starts with C, because B was the one resumed last.
  EXPECT_EQ(calls, "A|BA|CA|");
}

TEST_F(IdleTasksTest, TasksMayRemoveThemselvesAndOthersDuringTheirCall) {
  mB.mRemoves = &mB;
  mA.mRemoves = &mC;
  // A removes C before the walk reaches it and B removes itself, so later passes run only A and D.
  EXPECT_EQ(Pass(), "ABD");
  EXPECT_EQ(Pass(), "AD");
  EXPECT_EQ(SCountIdleTasks(), 2u);
}

TEST_F(IdleTasksTest, RemovingTheResumedTaskDuringThePass) {
  mA.mTakesMilliSeconds = 50;
  EXPECT_EQ(Pass(), "A");
  mB.mRemoves = &mB;
  // B goes first and removes itself; the walk then runs A, C and D without it.
  EXPECT_EQ(Pass(), "BACD");
  EXPECT_EQ(Pass(), "ACD");
}

std::vector<std::string> gIntercepted;

int AnswerNothing(int, const TString&, const TString&, const char*, int, bool) {
  return 0;
}
void Intercept(void*, const TString& message) {
  gIntercepted.push_back(message.ToUtf8String());
}

TEST_F(IdleTasksTest, TExceptionIsReportedAndEndsThePass) {
  // Handler and interceptor are replaced so the report is captured and not shown; both are
  // restored at the end.
  const TMessageHandler savedHandler = SSetMessageHandler(&AnswerNothing);
  SSetMessageInterceptor(&Intercept, nullptr);
  gIntercepted.clear();

  mB.mThrowsTException = true;
  EXPECT_EQ(Pass(), "AB");
  EXPECT_EQ(gIntercepted, std::vector<std::string>{"idle task failed"});
  EXPECT_EQ(SCountIdleTasks(), 4u);
  // The TException is caught and reported once, ends the pass after B and removes no task; C goes
  // first next time, as after an overrun.
  EXPECT_EQ(Pass(), "CABD");

  SClearMessageInterceptor();
  SSetMessageHandler(savedHandler);
}

TEST_F(IdleTasksTest, OtherExceptionsPassThroughAndTheTaskStays) {
  mB.mThrowsOther = true;
  mLog.clear();
  // Other exception types leave SRunIdleTasks, yet the pass position still moves on, so C goes
  // first next time.
  EXPECT_THROW(SRunIdleTasks(), std::runtime_error);
  EXPECT_EQ(mLog, "AB");
  EXPECT_EQ(SCountIdleTasks(), 4u);
  EXPECT_EQ(Pass(), "CABD");
}

} // namespace
