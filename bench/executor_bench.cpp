// Job start-to-finish latency of the executor registry: from posting a job
// until the poll that reaps it. The registry is polled in a tight loop in
// place of the dispatcher's 20 ms calls, so the figures show the
// registry's own cost and the hand-over through the shared state, not the
// poll interval. Jobs end inside their start, on a waiting worker thread,
// or on a thread started per job.
#include "Kestos/threads/Executors.h"
#include "Kestos/threads/TThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Periodic calls are not needed: the benchmark polls by itself.
class TQuietDispatcher : public TForgetable, public ITimerDispatcher {
public:
  void AddTimer(std::uint32_t, const TTimerTarget&, std::uintptr_t) override {}
  void RemoveTimer(const TTimerTarget&) override {}
};

TRefPtr<LExecutors> MakeRegistry() {
  TRefPtr<LExecutors> executors(new LExecutors);
  executors->SetTimerDispatcher(TTimerDispatcherHolder(new TQuietDispatcher));
  return executors;
}

void PollUntilReaped(LExecutors& executors) {
  while (executors.JobCount() != 0)
    executors.Poll();
}

class TInlineFunction : public TForgetable, public IJobFunction {
public:
  bool Start(TJobContext& context) override {
    context.SetState(NExecutor::kJobFinished);
    return true;
  }
  void Finish() override {}
  void Stop() override {}
};

// One worker thread that ends each job it is handed.
class TWorkerFunction : public TForgetable, public IJobFunction {
public:
  TWorkerFunction() : mThread([this] { Work(); }) {}
  ~TWorkerFunction() override {
    {
      const std::lock_guard<std::mutex> lock(mMutex);
      mQuit = true;
    }
    mWake.notify_one();
    mThread.join();
  }

  bool Start(TJobContext& context) override {
    {
      const std::lock_guard<std::mutex> lock(mMutex);
      mContext = &context;
    }
    mWake.notify_one();
    return true;
  }
  void Finish() override {}
  void Stop() override {}

private:
  void Work() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
      mWake.wait(lock, [this] { return mQuit || mContext != nullptr; });
      if (mQuit)
        return;
      std::exchange(mContext, nullptr)->SetState(NExecutor::kJobFinished);
    }
  }

  std::mutex mMutex;
  std::condition_variable mWake;
  TJobContext* mContext = nullptr;
  bool mQuit = false;
  std::thread mThread;
};

// A TThread per job.
class TThreadFunction : public TForgetable, public IJobFunction {
public:
  bool Start(TJobContext& context) override {
    mContext = &context;
    return mThread.Start();
  }
  void Finish() override { mThread.Join(); }
  void Stop() override {}

private:
  static void Work(void* object) {
    static_cast<TThreadFunction*>(object)->mContext->SetState(NExecutor::kJobFinished);
  }

  TJobContext* mContext = nullptr;
  TThread mThread{this, &Work, "BenchJob"};
};

template <class TFunction> void BM_JobStartToFinish(benchmark::State& state) {
  TRefPtr<LExecutors> executors = MakeRegistry();
  TRefPtr<TFunction> function(new TFunction);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        executors->PostFunction({TRefPtr<TForgetable>(function.Get()), function.Get()}));
    PollUntilReaped(*executors);
  }
}

BENCHMARK_TEMPLATE(BM_JobStartToFinish, TInlineFunction);
BENCHMARK_TEMPLATE(BM_JobStartToFinish, TWorkerFunction)->UseRealTime();
BENCHMARK_TEMPLATE(BM_JobStartToFinish, TThreadFunction)->UseRealTime();

} // namespace
