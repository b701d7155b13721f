#!/usr/bin/env bash
# layout_compare_check.sh VORLIX-DEV WORK-FOLDER
# The comparison with chromium as a newcomer sets it up: the npm packages of
# tools/layout-compare installed from its lock file (outside the tree, in
# WORK-FOLDER), then one page of the layout corpus and one page of the pixel
# corpus compared. Exits 77 (skipped) where chromium, node or npm are
# missing or the packages cannot be installed.
set -u
dev=$1
work=$2
here=$(cd "$(dirname "$0")/../../tools/layout-compare" && pwd)
chromium=${LAYOUT_COMPARE_CHROMIUM:-/usr/bin/chromium}
if [ ! -x "$chromium" ]; then
  echo "SKIPPED: no chromium at $chromium (tools/layout-compare/setup.sh installs it)"
  exit 77
fi
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIPPED: node and npm are needed"
  exit 77
fi
mkdir -p "$work"
# The tool's files beside their own node_modules, as setup.sh leaves them.
cp "$here"/*.mjs "$here"/package.json "$here"/package-lock.json "$work"/ || exit 1
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.installed-lock" 2>/dev/null; then
  if ! (cd "$work" && npm ci --silent --no-audit --no-fund >/dev/null 2>&1); then
    echo "SKIPPED: the npm packages of the comparison could not be installed"
    exit 77
  fi
  cp "$here/package-lock.json" "$work/node_modules/.installed-lock"
fi
status=0
node "$work/compare.mjs" "$dev" "$here/corpus" --widths 480 --only absolute.htm --chromium "$chromium" || status=1
node "$work/compare.mjs" "$dev" --pixels "$here/pixels" --only boxes-radii --out "$work/panels" \
  --chromium "$chromium" || status=1
[ -s "$work/panels/boxes-radii.png" ] || { echo "no panels written"; status=1; }
exit $status
