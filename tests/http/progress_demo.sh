#!/bin/bash
# Progress calls of a fetch that a page starts while it loads come as the
# body arrives: site/progress.htm (with the server's origin written in)
# opens the server's gate from its first progress call. Usage:
# progress_demo.sh VORLIX_DEV
set -e
set -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
dev=$1
. "$here/test_server.sh"
start_test_server
sed "s|@ORIGIN@|$origin|" "$here/site/progress.htm" > "$work/progress.htm"
"$dev" script "$work/progress.htm" > "$work/out" 2>&1 || true
if grep -E 'Sanitizer|runtime error:' "$work/out"; then exit 1; fi
got=$(grep -E '^(log|warn|error): ' "$work/out" || true)
expected="log: last progress 2000/2000 | the gate opened while loading"
if [ "$got" != "$expected" ]; then
  echo "expected: $expected"
  echo "got:      $got"
  cat "$work/out"
  exit 1
fi
echo "$got"
