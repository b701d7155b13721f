#!/bin/sh
# Runs the big-number demonstration through vjs-run and compares its output
# with the golden file; with --update rewrites the golden file.
vjs_run="$1"
dir="$(dirname "$0")/../data/bignum"
if [ "$2" = "--update" ]; then
  "$vjs_run" "$dir/demo.js" >"$dir/demo.txt"
  exit $?
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$vjs_run" "$dir/demo.js" >"$out" 2>&1 || { cat "$out"; exit 1; }
diff -u "$dir/demo.txt" "$out"
