#!/usr/bin/env bash
# run-installer.sh BUILD_FOLDER
# Runs the installer's demonstration build against a local HTTPS server:
# makes a CA and a server certificate with openssl, starts
# tests/app/server.py on 127.0.0.1 (a port the OS picks) with a versions list
# and a fake package (a shell script that records its arguments), runs
# quent-installer-demo, stops the server and prints the log, the screens,
# the exit code and the package's arguments. With DISPLAY the window is
# yours to drive; without one the installer runs by itself and leaves one PNG
# per screen in BUILD_FOLDER/installer-demo/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: run-installer.sh BUILD_FOLDER}" && pwd)
installer=$build/app/quent-installer-demo
[ -x "$installer" ] || { echo "run-installer.sh: $installer is not built" >&2; exit 2; }

out=$build/installer-demo
rm -rf "$out"
mkdir -p "$out/certs" "$out/site/packages/1.0.0" "$out/screens" "$out/data" "$out/tmp"
sh "$here/tests/http/make_certs.sh" "$out/certs"

package=$out/site/packages/1.0.0/mini_installer_x86_64.exe
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\nsleep 2\nexit 0\n' "$out/package-args.txt" > "$package"
digest=$(sha256sum "$package" | cut -d' ' -f1)
printf '{"beta": "1.0.0", "live": "1.0.0", "sha256": {"1.0.0/mini_installer_x86_64.exe": "%s"}}\n' "$digest" \
  > "$out/site/versions.json"

python3 "$here/tests/app/server.py" --root "$out/site" --cert "$out/certs/right.pem" \
  --key "$out/certs/server.key" > "$out/server-port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$out/server-port" ] && break; sleep 0.1; done
port=$(head -n1 "$out/server-port")
echo "run-installer.sh: fixture server on https://127.0.0.1:$port (pid $server)" >&2

set +e
QUENT_DEMO_ENDPOINT="https://127.0.0.1:$port" QUENT_DEMO_CA="$out/certs/ca.pem" \
  QUENT_DEMO_SHOTS="$out/screens" XDG_DATA_HOME="$out/data" TMPDIR="$out/tmp" \
  "$installer" > "$out/log.txt" 2>&1
status=$?
set -e

echo "--- installer log ---"
cat "$out/log.txt"
echo "--- screens ---"
ls "$out/screens"/*.png 2>/dev/null || echo "(none)"
echo "--- exit code: $status"
echo "--- package arguments ---"
cat "$out/package-args.txt" 2>/dev/null || echo "(the package did not run)"
echo "--- installer-name file: $out/data/Quent Browser/installname"
