#!/bin/bash
# The installer's road against a local server: road.htm (with the server's
# origin written in) fetches the versions list and a 50 MB package with
# progress, and saves it with "@sys"; the MD5 of the saved file is printed
# beside the server's. Usage: road_demo.sh VORLIX_DEV [--own-client]
set -e
set -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
dev=$1; shift
. "$here/test_server.sh"
start_test_server
sed "s|@ORIGIN@|$origin|" "$here/site/road.htm" > "$work/road.htm"
"$dev" script --features 15 "$@" "$work/road.htm" > "$work/out" 2>&1 || true
grep -E '^log: ' "$work/out" | sed 's|/tmp/vorlix-road-[A-Za-z0-9]*|TEMP|'
saved=$(sed -n 's/^log: saved //p' "$work/out")
[ -n "$saved" ] || exit 1
got=$(md5sum < "$saved" | cut -d' ' -f1)
expected=$(curl -s "$origin/bytes/52428800" | md5sum | cut -d' ' -f1)
rm -rf "$(dirname "$saved")"
echo "md5 saved    $got"
echo "md5 expected $expected"
[ "$got" = "$expected" ]
