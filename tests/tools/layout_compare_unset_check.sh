#!/usr/bin/env bash
# layout_compare_unset_check.sh WORK-FOLDER
# tools/layout-compare run before its setup.sh (no npm packages beside it):
# it names the missing package and setup.sh, and exits 2 (an error, not
# "some differ"). Exits 77 (skipped) where node is missing.
set -u
work=$1
here=$(cd "$(dirname "$0")/../../tools/layout-compare" && pwd)
command -v node >/dev/null 2>&1 || { echo "SKIPPED: node is needed"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
trap 'rm -rf "$work"' EXIT
# The tool's files without node_modules, as a fresh clone has them.
cp "$here"/*.mjs "$here"/package.json "$work"/ || exit 1
node "$work/compare.mjs" /bin/true >"$work/out.txt" 2>&1
status=$?
failed=0
[ $status = 2 ] || { echo "exit status $status, not 2"; failed=1; }
grep -q "opentype.js is not installed. Run tools/layout-compare/setup.sh" "$work/out.txt" ||
  { echo "no word of setup.sh"; failed=1; }
grep -q "ERR_MODULE_NOT_FOUND\|    at " "$work/out.txt" && { echo "a stack trace instead of a message"; failed=1; }
[ $failed = 0 ] || cat "$work/out.txt"
exit $failed
