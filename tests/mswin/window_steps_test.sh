#!/usr/bin/env bash
# window_steps_test.sh VORLIX-DEV PAGE STEPS GOLDEN SCRATCH [EXPECTED-STATUS]
# Plays input steps on a page headless and compares the log (steps and the
# scripts' console output) with the golden file; the tool must exit with
# EXPECTED-STATUS (0 when not given). VORLIX_UPDATE_GOLDEN=1 rewrites the
# golden file.
set -u
dev=$1 page=$2 steps=$3 golden=$4 scratch=$5 expected=${6:-0}
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
log=$(env -u DISPLAY "$dev" window "$page" --steps "$steps" 2>"$scratch/stderr.txt")
status=$?
if grep -q "runtime error\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$scratch/stderr.txt"; then
  cat "$scratch/stderr.txt"
  exit 1
fi
if [ "${VORLIX_UPDATE_GOLDEN:-}" = 1 ]; then
  printf '%s\n' "$log" >"$golden"
elif ! diff -u "$golden" <(printf '%s\n' "$log"); then
  echo "the steps' log differs from $golden"
  exit 1
fi
if [ "$status" != "$expected" ]; then
  echo "the tool exited with $status, not $expected"
  exit 1
fi
