#!/usr/bin/env bash
# run-installer.sh BUILD_FOLDER
# Runs the installer's demonstration build against a local HTTPS server:
# makes a CA and a server certificate with openssl, starts
# tests/app/server.py on 127.0.0.1 (a port the OS picks) with a versions list
# and a fake package (a shell script that records its arguments, padded to
# 3 MB), runs quent-installer-demo, stops the server and prints the log,
# the screens, the exit code and the package's arguments. The server answers
# as over a slow link (the list once the connecting screen has shown, the
# package at about 2 MB/s), so that each status stays on screen long enough
# to be seen. With DISPLAY the window is yours to
# drive; without one the installer runs by itself and leaves one PNG per
# screen in BUILD_FOLDER/installer-demo/screens/.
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
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\nsleep 1\nexit 0\n' "$out/package-args.txt" > "$package"
# A package of a realistic size: the script, then a comment line the shell
# never reads (it exits first).
head -c $((3 << 20)) /dev/zero | tr '\0' '#' >> "$package"
digest=$(sha256sum "$package" | cut -d' ' -f1)
printf '{"beta": "1.0.0", "live": "1.0.0", "sha256": {"1.0.0/mini_installer_x86_64.exe": "%s"}}\n' "$digest" \
  > "$out/site/versions.json"

# The server holds the versions list while versions.hold exists: it is let go
# half a second after the connecting screen's picture (once the intro has
# played and the screen has faded in). The package then takes about 1.5 s.
: > "$out/site/versions.hold"
python3 "$here/tests/app/server.py" --root "$out/site" --cert "$out/certs/right.pem" \
  --key "$out/certs/server.key" --rate $((2 << 20)) > "$out/server-port" &
server=$!
installer_pid=
trap 'kill $installer_pid "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$out/server-port" ] && break; sleep 0.1; done
port=$(head -n1 "$out/server-port")
echo "run-installer.sh: fixture server on https://127.0.0.1:$port (pid $server)" >&2

set +e
started=$(date +%s.%N)
QUENT_DEMO_ENDPOINT="https://127.0.0.1:$port" QUENT_DEMO_CA="$out/certs/ca.pem" \
  QUENT_DEMO_SHOTS="$out/screens" XDG_DATA_HOME="$out/data" TMPDIR="$out/tmp" \
  "$installer" > "$out/log.txt" 2>&1 &
installer_pid=$!
for _ in $(seq 400); do  # at most 20 s
  if grep -q -- '-connecting\.png' "$out/log.txt"; then sleep 0.5; break; fi
  kill -0 "$installer_pid" 2>/dev/null || break
  sleep 0.05
done
rm -f "$out/site/versions.hold"
wait "$installer_pid"
status=$?
installer_pid=
ended=$(date +%s.%N)
set -e

echo "--- installer log ---"
cat "$out/log.txt"
echo "--- screens ---"
ls "$out/screens"/*.png 2>/dev/null || echo "(none)"
echo "--- exit code: $status (the installer ran $(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }') s)"
echo "--- package arguments ---"
cat "$out/package-args.txt" 2>/dev/null || echo "(the package did not run)"
echo "--- installer-name file: $out/data/Quent Browser/installname"
