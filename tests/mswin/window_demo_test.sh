#!/usr/bin/env bash
# window_demo_test.sh VORLIX-DEV PAGE GOLDEN SCRATCH
# Runs the window demonstration headless and compares its log of view calls
# with the golden file; VORLIX_UPDATE_GOLDEN=1 rewrites the golden file.
set -u
dev=$1 page=$2 golden=$3 scratch=$4
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
out=$(env -u DISPLAY VORLIX_WINDOW_BACKEND=null "$dev" window "$page" --screenshot "$scratch/window.png" 2>"$scratch/stderr.txt")
status=$?
if grep -q "runtime error\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$scratch/stderr.txt"; then
  cat "$scratch/stderr.txt"
  exit 1
fi
# Screenshot paths depend on the build folder.
log=$(sed 's|screenshot .*/window-|screenshot window-|' <<<"$out")
if [ "${VORLIX_UPDATE_GOLDEN:-}" = 1 ]; then
  printf '%s\n' "$log" >"$golden"
  exit $status
fi
if ! diff -u "$golden" <(printf '%s\n' "$log"); then
  echo "the window demonstration's log differs from $golden"
  exit 1
fi
exit $status
