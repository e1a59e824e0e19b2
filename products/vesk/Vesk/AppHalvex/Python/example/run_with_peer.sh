#!/usr/bin/env bash
# Runs the example against a real peer: nanocat binds a PAIR socket on a
# temporary ipc:// path, answers with one "reply" event and prints what it
# receives; halvex runs halvex_example on that channel.
#   run_with_peer.sh <path of the halvex program>
set -euo pipefail

halvex="${1:?usage: run_with_peer.sh <halvex>}"
work="$(mktemp -d)"
trap 'kill "$peer" 2>/dev/null || true; rm -rf "$work"' EXIT
socket="$work/vesk.ipc"

# The reply event: name size 6, payload size 16, "reply\0Hello from Vesk\0".
printf '\x06\x00\x00\x00\x10\x00\x00\x00reply\x00Hello from Vesk\x00' > "$work/reply.bin"

nanocat --pair --bind "ipc://$socket" --file "$work/reply.bin" --quoted --recv-timeout 2 \
  > "$work/peer.txt" 2>&1 &
peer=$!

status=0
"$halvex" -m halvex_example "$socket" || status=$?
wait "$peer" || true
echo "peer received: $(head -n 1 "$work/peer.txt")"
exit "$status"
