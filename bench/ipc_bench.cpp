// Throughput of events sent through the whole channel (TNanoMsgIPCChannel
// over the socket manager's proxy and NanoMsgSocket) to a bound PAIR peer
// that counts them, beside a plain loop of non-waiting nn_send of the same
// message on a PAIR socket of its own; and the cost of encoding and decoding
// a typical event (20-byte name, 200-byte payload).
//
// Both senders send without waiting, as the channel does, so nanomsg drops
// every message that its pipe cannot take at once (it holds about one in
// flight). "delivered/s" is what the peer counted per second from the first
// send to the last arrival, the figure to compare; "sent/s" is the pace of
// the send calls, failed ones included, which are cheaper than taken ones.
// Both figures move with the machine's load: compare medians of a run with
// --benchmark_enable_random_interleaving=true. The two "NoPeer" benchmarks
// show the cost of a send call alone, without a transport to disturb it:
// every message would block and is refused at once.

#include "CountingPeer.h"

#include "AppHalvex/IpcEventMessage.h"
#include "AppHalvex/TNanoMsgIPCChannel.h"
#include "AppHalvex/TSocketManager.h"
#include "AppHalvex/TSocketProxyIPCSocket.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/nanomsg/NanoMsgSocket.h"

#include <benchmark/benchmark.h>
#include <nanomsg/nn.h>
#include <nanomsg/pair.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using halvex_bench::CountingPeer;

const TString kName("bench.event.name.20");
const TString kPayload = TString::FromUtf8(std::string(199, 'p') + "!");

std::string benchAddress() {
  static int counter = 0;
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder && *folder ? folder : "/tmp";
  path += "/ipc-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".ipc";
  ::unlink(path.c_str());
  return "ipc://" + path;
}

// Counts the events it is given.
class TCountingEvent : public IIPCEvent {
public:
  explicit TCountingEvent(long& count) : mCount(count) {}
  void Invoke(const TString&) override { ++mCount; }

private:
  long& mCount;
};

// The program's channel: a connected PAIR socket under the manager's proxy.
TRefPtr<TNanoMsgIPCChannel> openChannel(TSocketManager& manager, const std::string& address) {
  auto socket = std::make_unique<quorvan::nanomsg::NanoMsgSocket<quorvan::nanomsg::NanoMsgApi>>(
      NN_PAIR, address);
  socket->open();
  return MakeNanoMsgIPCChannel(std::make_unique<NNanoMsgIPCChannel::TSocketProxyIPCSocket>(
      manager.AddSocket(std::move(socket), {})));
}

// Sends until the peer has counted one: nanomsg connects in the background.
template <class Send> bool awaitConnection(CountingPeer& peer, Send send) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (peer.Count() == 0 && Clock::now() < deadline) {
    send();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  peer.Reset();
  return Clock::now() < deadline;
}

// Sends one message per iteration and reports what arrived.
template <class Send> void run(benchmark::State& state, const CountingPeer& peer, Send send) {
  const auto start = Clock::now();
  for (auto _ : state)
    send();
  const auto sendEnd = Clock::now();
  const Clock::time_point last = std::max(peer.Drained(), sendEnd);
  const double sent = static_cast<double>(state.iterations());
  const double delivered = static_cast<double>(peer.Count());
  state.counters["sent/s"] = sent / std::chrono::duration<double>(sendEnd - start).count();
  state.counters["delivered/s"] = delivered / std::chrono::duration<double>(last - start).count();
  state.counters["delivered%"] = 100.0 * delivered / sent;
}

void BM_ChannelSend(benchmark::State& state) {
  const std::string address = benchAddress();
  CountingPeer peer(address);
  TRefPtr<TSocketManager> manager(new TSocketManager({}));
  TRefPtr<TNanoMsgIPCChannel> channel = openChannel(*manager, address);
  if (!awaitConnection(peer, [&] { channel->Send(kName, kPayload); })) {
    state.SkipWithError("no connection");
    return;
  }

  run(state, peer, [&] { channel->Send(kName, kPayload); });
  manager->Stop();
}
BENCHMARK(BM_ChannelSend)
    ->Iterations(1000000)
    ->Repetitions(9)
    ->UseRealTime()
    ->Unit(benchmark::kNanosecond);

void BM_PlainNnSend(benchmark::State& state) {
  const std::string address = benchAddress();
  CountingPeer peer(address);
  const int socket = nn_socket(AF_SP, NN_PAIR);
  nn_connect(socket, address.c_str());
  const std::vector<unsigned char> message = SEncodeIpcEvent(kName, kPayload);
  if (!awaitConnection(peer,
                       [&] { nn_send(socket, message.data(), message.size(), NN_DONTWAIT); })) {
    state.SkipWithError("no connection");
    nn_close(socket);
    return;
  }

  run(state, peer, [&] { nn_send(socket, message.data(), message.size(), NN_DONTWAIT); });
  nn_close(socket);
}
BENCHMARK(BM_PlainNnSend)
    ->Iterations(1000000)
    ->Repetitions(9)
    ->UseRealTime()
    ->Unit(benchmark::kNanosecond);

void BM_ChannelSendNoPeer(benchmark::State& state) {
  TRefPtr<TSocketManager> manager(new TSocketManager({}));
  TRefPtr<TNanoMsgIPCChannel> channel = openChannel(*manager, benchAddress());
  for (auto _ : state)
    channel->Send(kName, kPayload);
  manager->Stop();
}
BENCHMARK(BM_ChannelSendNoPeer);

void BM_PlainNnSendNoPeer(benchmark::State& state) {
  const int socket = nn_socket(AF_SP, NN_PAIR);
  nn_connect(socket, benchAddress().c_str());
  const std::vector<unsigned char> message = SEncodeIpcEvent(kName, kPayload);
  for (auto _ : state)
    nn_send(socket, message.data(), message.size(), NN_DONTWAIT);
  nn_close(socket);
}
BENCHMARK(BM_PlainNnSendNoPeer);

// Events from a peer that sends as fast as the link takes them, delivered to
// a handler by DispatchPending (what the script's poll calls) in a loop:
// "delivered/s" is the rate at which the handler sees them.
void BM_ChannelPoll(benchmark::State& state) {
  const std::string address = benchAddress();
  const int peer = nn_socket(AF_SP, NN_PAIR);
  nn_bind(peer, address.c_str());
  const int sendTimeoutMs = 5000;
  nn_setsockopt(peer, NN_SOL_SOCKET, NN_SNDTIMEO, &sendTimeoutMs, sizeof sendTimeoutMs);
  TRefPtr<TSocketManager> manager(new TSocketManager({}));
  TRefPtr<TNanoMsgIPCChannel> channel = openChannel(*manager, address);
  long delivered = 0;
  channel->RegisterEvent(kName, std::make_shared<TCountingEvent>(delivered));
  const std::vector<unsigned char> message = SEncodeIpcEvent(kName, kPayload);
  constexpr long kMessages = 200000;

  for (auto _ : state) {
    delivered = 0;
    std::atomic<long> sent{0};
    const auto start = Clock::now();
    std::thread feeder([&] {
      for (long i = 0; i < kMessages; ++i)
        if (nn_send(peer, message.data(), message.size(), 0) == static_cast<int>(message.size()))
          ++sent;
    });
    while (delivered < kMessages && (sent < kMessages || delivered < sent.load()))
      manager->DispatchPending();
    feeder.join();
    while (delivered < sent.load())
      manager->DispatchPending();
    state.counters["delivered/s"] = static_cast<double>(delivered) /
                                    std::chrono::duration<double>(Clock::now() - start).count();
  }
  manager->Stop();
  nn_close(peer);
}
BENCHMARK(BM_ChannelPoll)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Stopping ten managers, each with an open socket whose reader waits in its
// poll: what dropping ten channels costs the owner.
void BM_StopTenManagers(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TRefPtr<TSocketManager>> managers;
    std::vector<TRefPtr<TNanoMsgIPCChannel>> channels;
    for (int i = 0; i < 10; ++i) {
      managers.emplace_back(new TSocketManager({}));
      channels.push_back(openChannel(*managers.back(), benchAddress()));
    }
    // Lets each reader reach its poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state.ResumeTiming();
    for (auto& manager : managers)
      manager->Stop();
  }
}
BENCHMARK(BM_StopTenManagers)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EncodeIpcEvent(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(SEncodeIpcEvent(kName, kPayload));
}
BENCHMARK(BM_EncodeIpcEvent);

void BM_DecodeIpcEvent(benchmark::State& state) {
  const std::vector<unsigned char> message = SEncodeIpcEvent(kName, kPayload);
  for (auto _ : state)
    benchmark::DoNotOptimize(SDecodeIpcEvent(message));
}
BENCHMARK(BM_DecodeIpcEvent);

} // namespace
