#!/usr/bin/env bash
# npm_library_check.sh <vjs-run>
# Outside check with a real npm library: installs marked@15 (pinned) outside
# the tree, renders the documents of marked_check.mjs with vjs-run --module
# and with node, and compares the outputs line by line. Reports skipped
# (status 77) with a message when node, npm or the package is missing.
set -u
runner=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=${NPM_LIBRARY_CHECK_DIR:-${TMPDIR:-/tmp}/vorlix-npm-library-check}
package=marked@15.0.12
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIPPED: node and npm are needed"
  exit 77
fi
mkdir -p "$work"
if [ ! -f "$work/node_modules/marked/package.json" ] ||
   ! grep -q '"version": "15.0.12"' "$work/node_modules/marked/package.json"; then
  if ! (cd "$work" && npm install --silent --no-audit --no-fund "$package" >/dev/null 2>&1); then
    echo "SKIPPED: $package could not be installed"
    exit 77
  fi
fi
cp "$here/marked_check.mjs" "$work/marked_check.mjs"
cd "$work" || exit 1
node marked_check.mjs > node.txt 2>&1 || { cat node.txt; exit 1; }
"$runner" --module marked_check.mjs > vjs.txt 2>&1
status=$?
if ! diff -u node.txt vjs.txt; then
  echo "FAILED: $package renders differently (status $status)"
  exit 1
fi
[ $status -eq 0 ]
