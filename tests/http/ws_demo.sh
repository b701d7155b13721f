#!/bin/bash
# WebSocket echo over ws and wss from a page: ws.htm (with the servers'
# origins written in) runs through `vorlix-dev script`, trusting the test
# authority; its console lines are compared with ws.txt.
# Usage: ws_demo.sh VORLIX_DEV
set -e
set -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
dev=$1
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
sh "$here/make_certs.sh" "$work"
python3 "$here/ws_server.py" > "$work/ws-port" &
pids+=($!)
python3 "$here/ws_server.py" --cert "$work/right.pem" --key "$work/server.key" > "$work/wss-port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ws-port" ] && [ -s "$work/wss-port" ] && break; sleep 0.1; done
sed -e "s|@WS@|ws://127.0.0.1:$(head -1 "$work/ws-port")|" \
    -e "s|@WSS@|wss://127.0.0.1:$(head -1 "$work/wss-port")|" "$here/site/ws.htm" > "$work/ws.htm"
"$dev" script --ca "$work/ca.pem" "$work/ws.htm" > "$work/out" 2>&1 || true
grep -E '^log: ' "$work/out" > "$work/got" || true
if grep -E 'Sanitizer|runtime error:' "$work/out"; then exit 1; fi
if ! diff -u "$here/site/ws.txt" "$work/got"; then
  cat "$work/out" | grep -v '^  \.' | head -40
  exit 1
fi
