#include "AppHalvex/IpcEventMessage.h"

#include "IpcTestSupport.h"
#include "PythonTestSupport.h"

#include <gtest/gtest.h>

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

TBytes Event(const std::string& name, const std::string& payload) {
  return SEncodeIpcEvent(TString::FromUtf8(name), TString::FromUtf8(payload));
}

// Receives until a message equal to the expected one arrives.
bool ReceiveUntil(TBoundPeer& peer, const TBytes& expected) {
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
  std::future<TRunResult> Start(const std::string& body) {
    WriteTextFile(mDir / "script.py", std::string(kScriptHead) + body);
    return std::async(std::launch::async, [this] {
      return RunProbe({}, {mDir / "script.py", mAddress.substr(6)});
    });
  }

  TTempDir mDir;
  const std::string mAddress = TempIpcAddress();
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
  ASSERT_TRUE(ReceiveUntil(mPeer, Event("ping", "h\xC3\xA9llo")));
  const TBytes malformed(8, 0);
  for (const TBytes& message : {malformed, Event("late", "dropped"), Event("unknown", "dropped"),
                                Event("pong", "w\xC3\xB6rld \xE2\x9C\x93")})
    ASSERT_TRUE(mPeer.Send(message));
  EXPECT_TRUE(ReceiveUntil(mPeer, Event("caf\xC3\xA9", "end")));
  EXPECT_TRUE(ReceiveUntil(mPeer, Event("end", "caf\xC3\xA9")));

  const TRunResult result = run.get();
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
ch.register_event('once', once)
ch.register_event('boom', boom)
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
print(calls, raised)
)");
  ASSERT_TRUE(ReceiveUntil(mPeer, Event("ping", "h\xC3\xA9llo")));
  for (const TBytes& message : {Event("once", "1"), Event("once", "2"), Event("boom", "x")})
    ASSERT_TRUE(mPeer.Send(message));
  const TRunResult result = run.get();
  EXPECT_EQ(result.out, "[b'1'] ['boom x']\n") << Describe(result);
}

TEST(QuorvanIPCModuleLifetimeTest, ReaderThreadsEndWithTheirLastReference) {
  TTempDir dir;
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
bad = QuorvanIPC.create_ipc_channel(sys.argv[1] + 'x' * 200)
bad.send('lost', 'lost')
bad.poll()
print('closed channel usable')
)");
  const TRunResult run = RunProbe({}, {dir / "script.py", (dir / "sock")});
  EXPECT_EQ(WithoutLogLines(run.out), "no constructor\n2\n1\n0\nclosed channel usable\n")
      << Describe(run);
  EXPECT_NE((run.out + run.err).find("Failed to set up IPC channel."), std::string::npos)
      << Describe(run);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
}

} // namespace
