#!/bin/sh
# Runs the random BigInt cases under vjs-run and node and compares the output.
# Reports skipped (status 77, with a message) when node is absent.
vjs_run="$1"
cases="$(dirname "$0")/bigint_cases.js"
if ! command -v node >/dev/null 2>&1; then
  echo "node not found: BigInt oracle check skipped"
  exit 77
fi
ours=$(mktemp) theirs=$(mktemp)
trap 'rm -f "$ours" "$theirs"' EXIT
"$vjs_run" "$cases" >"$ours" || { echo "vjs-run failed"; exit 1; }
node "$cases" >"$theirs" || { echo "node failed"; exit 1; }
if ! cmp -s "$ours" "$theirs"; then
  diff "$ours" "$theirs" | head -20
  exit 1
fi
echo "$(wc -l <"$ours") lines agree with node"
