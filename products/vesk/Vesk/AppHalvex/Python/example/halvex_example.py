"""Example script of a Halvex package: one exchange with Vesk's side of the
channel.

    halvex -m halvex_example <channel name>

Sends the event "hello" (again and again, since the peer may not be connected
yet) until the peer answers with the event "reply", prints both and exits 0;
exits 1 when no answer comes within ten seconds.
"""
import sys
import time

import QuorvanIPC

SENT_NAME = "hello"
SENT_PAYLOAD = "Hello from Halvex"
TIMEOUT_SECONDS = 10


def main(argv):
    if len(argv) != 2:
        print("usage: halvex -m halvex_example <channel name>", file=sys.stderr)
        return 2
    channel = QuorvanIPC.create_ipc_channel(argv[1])
    replies = []
    channel.register_event("reply", lambda name, payload: replies.append((name, payload)))
    print("sent: %s %s" % (SENT_NAME, SENT_PAYLOAD), flush=True)
    deadline = time.monotonic() + TIMEOUT_SECONDS
    while not replies and time.monotonic() < deadline:
        channel.send(SENT_NAME, SENT_PAYLOAD)
        time.sleep(0.05)
    if not replies:
        print("no reply within %d seconds" % TIMEOUT_SECONDS, file=sys.stderr)
        return 1
    name, payload = replies[0]
    print("received: %s %s" % (name, payload.decode("utf-8")), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
