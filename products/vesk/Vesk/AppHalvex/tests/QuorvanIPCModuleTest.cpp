/*
 * Tests the QuorvanIPC Python module end to end against a peer socket that the fixture binds at a
 * temporary IPC address. A probe script runs on a background thread through std::async, connects
 * with create_ipc_channel and exchanges events with the test, which drives the peer meanwhile.
 * Each test first waits for the script's "ping", which proves the connection is up, then sends
 * events and compares the output that the future returns. Expected messages are built with
 * SEncodeIpcEvent, and malformed or hand-sized ones with RawEventMessage.
 */
#include "AppHalvex/IpcEventMessage.h"

#include "IpcTestSupport.h"
#include "PythonTestSupport.h"

#include "quorvan/Sanitizers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

namespace {

// Sends pings until the callbacks have seen what they wait for, so that the
// peer's answer arrives whatever nanomsg's connection timing.
const char* const kScriptHead = R"(
import sys, threading, time, QuorvanIPC
ch = QuorvanIPC.create_ipc_channel(sys.argv[1])
got = []
def keep_sending(done):
    deadline = time.time() + 20
    while not done() and time.time() < deadline:
        ch.send('ping', 'h\u00e9llo')
        time.sleep(0.02)
)";

// Encodes a UTF-8 name and payload in the channel's wire format, for sending or for comparing with
// what the peer receives.
TBytes Event(const std::string& name, const std::string& payload) {
  return SEncodeIpcEvent(TString::FromUtf8(name), TString::FromUtf8(payload));
}

// Receives until a message equal to the expected one arrives.
bool ReceiveUntil(TBoundPeer& peer, const TBytes& expected) {
  // Skips non-matching messages, such as the repeated pings that keep_sending goes on sending. It
  // returns false as soon as a receive with the 20000 limit yields nothing.
  for (;;) {
    const std::optional<TBytes> message = peer.Receive(20000);
    if (!message)
      return false;
    if (*message == expected)
      return true;
  }
}

class QuorvanIPCModuleTest : public testing::Test {
protected:
  std::future<TRunResult> Start(const std::string& body, const std::vector<std::string>& extra = {},
                                std::chrono::seconds limit = std::chrono::seconds(60)) {
    // The script is kScriptHead followed by the test's body, so every body can use ch, got and
    // keep_sending.
    WriteTextFile(mDir / "script.py", std::string(kScriptHead) + body);
    // The script gets the address without its first six characters as argv[1]; any extra arguments
    // follow it.
    std::vector<std::string> arguments{mDir / "script.py", mAddress.substr(6)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // Runs asynchronously so this thread can serve the peer while the script runs; get() on the
    // future waits for the probe to end.
    return std::async(std::launch::async,
                      [arguments, limit] { return RunProbe({}, arguments, {}, limit); });
  }

  TTempDir mDir;
  const std::string mAddress = TempIpcAddress();
  // Declared after mAddress so that the address is set before the peer binds to it.
  TBoundPeer mPeer{mAddress};
};

TEST_F(QuorvanIPCModuleTest, EventsTravelBothWaysAsTheWireFormatSays) {
  auto run = Start(R"(
def on_pong(name, payload):
    got.append((type(name).__name__, name, payload, threading.current_thread() is threading.main_thread()))
ch.register_event('pong', on_pong)
ch.register_event('late', on_pong)
ch.unregister_event('late')
ch.unregister_event('never-registered')
keep_sending(lambda: got)
print(got)
try:
    ch.send(1, 'x')
except TypeError:
    print('TypeError')
ch.send(b'caf\xc3\xa9\x00tail', 'end')
ch.send('end\x00tail', 'caf\u00e9')
)");
  // The first ping shows that the script's channel reaches the peer.
  ASSERT_TRUE(ReceiveUntil(mPeer, Event("ping", "h\xC3\xA9llo")));
  // Eight zero bytes form a malformed message. "late" has been unregistered and "unknown" was
  // never registered, so only the "pong" event may reach a callback.
  const TBytes malformed(8, 0);
  for (const TBytes& message : {malformed, Event("late", "dropped"), Event("unknown", "dropped"),
                                Event("pong", "w\xC3\xB6rld \xE2\x9C\x93")})
    ASSERT_TRUE(mPeer.Send(message));
  // A bytes name is cut at its NUL, so b'caf\xc3\xa9\x00tail' arrives as the name "café" with
  // payload "end".
  EXPECT_TRUE(ReceiveUntil(mPeer, Event("caf\xC3\xA9", "end")));
  // A str name is also cut at its NUL, and a str payload is sent as UTF-8.
  EXPECT_TRUE(ReceiveUntil(mPeer, Event("end", "caf\xC3\xA9")));

  const TRunResult result = run.get();
  // The one callback got a str name, the payload as bytes, and ran on the main thread; send(1,
  // 'x') raised TypeError.
  EXPECT_EQ(result.out, "[('str', 'pong', b'w\\xc3\\xb6rld \\xe2\\x9c\\x93', True)]\n"
                        "TypeError\n")
      << Describe(result);
  EXPECT_EQ(result.exitCode, 0) << Describe(result);
}

TEST_F(QuorvanIPCModuleTest, ACallbacksExceptionComesOutOfTheDispatchingCall) {
  auto run = Start(R"(
calls = []
def once(name, payload):
    calls.append(payload)
    ch.unregister_event('once')
def boom(name, payload):
    raise ValueError('boom ' + payload.decode())
kept = []
ch.register_event('once', once)
ch.register_event('boom', boom)
ch.register_event('kept', lambda name, payload: kept.append(payload))
raised = []
def send_until_raised():
    try:
        ch.send('ping', 'h\u00e9llo')
    except ValueError as error:
        raised.append(str(error))
    return raised
deadline = time.time() + 20
while not send_until_raised() and time.time() < deadline:
    time.sleep(0.02)
while len(kept) < 2 and time.time() < deadline:
    ch.poll()
print(calls, raised, kept)
)");
  ASSERT_TRUE(ReceiveUntil(mPeer, Event("ping", "h\xC3\xA9llo")));
  // The second "once" must be dropped because the first call unregistered it. boom's ValueError
  // must come out of the ch.send that dispatched it, and both "kept" messages must still arrive
  // afterwards through poll().
  for (const TBytes& message : {Event("once", "1"), Event("once", "2"), Event("boom", "x"),
                                Event("kept", "y"), Event("kept", "z")})
    ASSERT_TRUE(mPeer.Send(message));
  const TRunResult result = run.get();
  EXPECT_EQ(result.out, "[b'1'] ['boom x'] [b'y', b'z']\n") << Describe(result);
}

TEST_F(QuorvanIPCModuleTest, MessagesOverTheDefaultReceiveLimitArriveWhole) {
  auto run = Start(R"(
ch.register_event('big', lambda name, payload: got.append(payload))
keep_sending(lambda: len(got) >= 2)
pattern = bytes(range(ord('a'), ord('z') + 1))
print([len(p) for p in got], got[0] == (pattern * (len(got[0]) // 26 + 1))[:len(got[0])], got[1])
)");
  ASSERT_TRUE(ReceiveUntil(mPeer, Event("ping", "h\xC3\xA9llo")));
  // 2u << 20 is 2097152 bytes of a..z repeated, which is more than the default receive limit named
  // in the test's title.
  std::string big(2u << 20, ' ');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(mPeer.Send(Event("big", big)));
  ASSERT_TRUE(mPeer.Send(Event("big", "next")));
  const TRunResult result = run.get();
  // Both lengths (2097152 and 4) are exact, the big payload matches the pattern throughout, and
  // "next" arrives after it.
  EXPECT_EQ(result.out, "[2097152, 4] True b'next'\n") << Describe(result);
}

// A callback that polls or sends again dispatches inside its call; the
// messages still reach the callbacks in the order they arrived.
TEST_F(QuorvanIPCModuleTest, ReentrantDispatchKeepsArrivalOrder) {
  // Every tenth callback polls and every seventh (not also a tenth) sends, so both dispatch nested
  // calls; got must still equal 0..2999 in order.
  auto run = Start(R"(
def on_n(name, payload):
    got.append(int(payload))
    if len(got) % 10 == 0:
        ch.poll()
    elif len(got) % 7 == 0:
        ch.send('echo', payload)
ch.register_event('n', on_n)
keep_sending(lambda: got)
deadline = time.time() + 30
while len(got) < 3000 and time.time() < deadline:
    ch.poll()
print(len(got), got == list(range(3000)))
)");
  ASSERT_TRUE(ReceiveUntil(mPeer, Event("ping", "h\xC3\xA9llo")));
  for (int i = 0; i < 3000; ++i)
    ASSERT_TRUE(mPeer.Send(Event("n", std::to_string(i))));
  const TRunResult result = run.get();
  EXPECT_EQ(result.out, "3000 True\n") << Describe(result);
}

// While the script does not poll, the reader stops taking messages once its
// queue is full, which holds the peer back; nothing is lost.
TEST_F(QuorvanIPCModuleTest, AFloodWhileNotPollingIsHeldBackNotDropped) {
  // 400 messages of 256 << 10 = 262144 bytes each make 100 MiB in total.
  constexpr int kMessages = 400;
  constexpr std::uint32_t kPayloadSize = 256u << 10;
  const std::string go = mDir / "go";
  // The script takes a baseline resident size, then waits for the "go" file without polling. It
  // then records the peak growth and polls until all 400 messages have arrived.
  auto run = Start(R"(
import os
def rss(field):
    with open('/proc/self/status') as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1]) * 1024
# Before 'ready' arrives: the send that hands it over may hand over the
# first messages of the flood too.
flood = []
def on_flood(name, payload):
    flood.append((int(payload[:8]), len(payload)))
ch.register_event('flood', on_flood)
ch.register_event('ready', lambda name, payload: got.append(payload))
keep_sending(lambda: got)
baseline = rss('VmRSS')
deadline = time.time() + 150
while not os.path.exists(sys.argv[2]) and time.time() < deadline:
    time.sleep(0.01)
grown = rss('VmHWM') - baseline
while len(flood) < )" + std::to_string(kMessages) +
                       R"( and time.time() < deadline:
    ch.poll()
print(len(flood), flood == [(i, 256 << 10) for i in range(len(flood))], grown < 100 << 20)
sys.stderr.write('grown %d MiB\n' % (grown >> 20))
)",
                   {go}, std::chrono::seconds(180)); // 100 MiB through a loaded machine
  ASSERT_TRUE(ReceiveUntil(mPeer, Event("ping", "h\xC3\xA9llo")));
  // Sent once the ping has arrived; keep_sending stops as soon as "ready" reaches got.
  ASSERT_TRUE(mPeer.Send(Event("ready", "")));
  const auto flood = [&](int i) {
    char number[16];
    std::snprintf(number, sizeof number, "%08d", i);
    // The 6 name bytes are "flood" with its NUL. The payload is an 8-digit index, then 262136
    // filler bytes, then a NUL, giving 262145 = kPayloadSize + 1 bytes; the script sees payloads
    // of length 256 << 10.
    return RawEventMessage(6, kPayloadSize + 1,
                           std::string("flood", 6) + number + std::string(kPayloadSize - 8, 'f') +
                               std::string(1, '\0'));
  };
  // Held back: a message that nanomsg refuses for a whole second.
  const auto sendWithin = [&](const TBytes& message, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      // With NN_DONTWAIT a refused send fails at once, and it is retried every 10 ms, so 100
      // attempts span about one second.
      if (nn_send(mPeer.Number(), message.data(), message.size(), NN_DONTWAIT) >= 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  int sent = 0;
  // Stops at the first message refused for about a second, which marks the point where the reader
  // stopped taking messages.
  while (sent < kMessages && sendWithin(flood(sent), 100))
    ++sent;
  EXPECT_LT(sent, kMessages) << "the peer was never held back";
  // The go file lets the script start polling; each remaining message then gets up to 3000
  // attempts.
  WriteTextFile(go, "");
  for (int i = sent; i < kMessages; ++i)
    ASSERT_TRUE(sendWithin(flood(i), 3000)) << i;
  const TRunResult result = run.get();
#if defined(QUORVAN_ASAN) || defined(QUORVAN_TSAN)
  // A sanitizer's quarantine and shadow memory keep freed blocks resident, so
  // the bound on the resident size cannot be seen; completeness and order
  // still can.
  EXPECT_TRUE(result.out.starts_with(std::to_string(kMessages) + " True ")) << Describe(result);
#else
  // All 400 messages arrived whole and in order, and peak resident growth stayed under 100 MiB.
  EXPECT_EQ(result.out, std::to_string(kMessages) + " True True\n") << Describe(result);
#endif
}

TEST(QuorvanIPCModuleLifetimeTest, ReaderThreadsEndWithTheirLastReference) {
  TTempDir dir;
  // Counts reader threads by their task name. Constructing IPCChannel directly raises
  // RuntimeError. Each del ends its reader at once, and ten drops take under 1.5 s. A channel at
  // an over-long address fails to set up but still accepts send and poll.
  WriteTextFile(dir / "script.py", R"(
import os, sys, time, QuorvanIPC
def readers():
    count = 0
    for task in os.listdir('/proc/self/task'):
        with open('/proc/self/task/%s/comm' % task) as comm:
            count += comm.read().strip() == 'IPC Channel Rea'
    return count
def settle(expected):
    deadline = time.time() + 10
    while readers() != expected and time.time() < deadline:
        time.sleep(0.01)
    return readers()
try:
    QuorvanIPC.IPCChannel()
    print('constructed')
except RuntimeError:
    print('no constructor')
a = QuorvanIPC.create_ipc_channel(sys.argv[1] + '.a')
b = QuorvanIPC.create_ipc_channel(sys.argv[1] + '.b')
print(settle(2))
del a
print(readers())
del b
print(readers())
# Each reader waits in its poll; dropping wakes it rather than waiting the
# poll out (the bound catches only that wait: ten of them take seconds).
many = [QuorvanIPC.create_ipc_channel(sys.argv[1] + '.%d' % i) for i in range(10)]
settle(10)
time.sleep(0.05)
start = time.monotonic()
del many
took = time.monotonic() - start
print(readers(), took < 1.5)
sys.stderr.write('dropped 10 channels in %.1f ms\n' % (took * 1000))
bad = QuorvanIPC.create_ipc_channel(sys.argv[1] + 'x' * 200)
bad.send('lost', 'lost')
bad.poll()
print('closed channel usable')
)");
  // The script appends its own suffixes to this base address for each channel.
  const TRunResult run = RunProbe({}, {dir / "script.py", (dir / "sock")});
  // Log lines are removed before comparing, because default logging writes them to standard
  // output.
  EXPECT_EQ(WithoutLogLines(run.out), "no constructor\n2\n1\n0\n0 True\nclosed channel usable\n")
      << Describe(run);
  // The set-up failure message is searched for in both streams together.
  EXPECT_NE((run.out + run.err).find("Failed to set up IPC channel."), std::string::npos)
      << Describe(run);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
}

} // namespace
