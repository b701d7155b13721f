#!/usr/bin/env bash
# window_pictures_test.sh VORLIX-DEV PAGE STEPS GOLDEN-LOG SCRATCH GOLDEN-FOLDER [WINDOW-ARGUMENT...]
# Plays input steps on a page headless, as window_steps_test.sh does, in
# SCRATCH; then every screenshot the steps took must match the PNG of that
# name in GOLDEN-FOLDER (real fonts: at most 0.5 % of the pixels may differ
# by more than 32 in a channel). VORLIX_UPDATE_GOLDEN=1 rewrites the log and
# the pictures.
set -u
dev=$1 page=$2 steps=$3 golden=$4 scratch=$5 pictures=$6
shift 6
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
log=$(cd "$scratch" && env -u DISPLAY "$dev" window "$page" --steps "$steps" "$@" 2>"$scratch/stderr.txt")
status=$?
if grep -q "runtime error\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$scratch/stderr.txt"; then
  cat "$scratch/stderr.txt"
  exit 1
fi
shots=$(printf '%s\n' "$log" | sed -n 's/^step screenshot \([^ ]*\) .*/\1/p')
if [ "${VORLIX_UPDATE_GOLDEN:-}" = 1 ]; then
  printf '%s\n' "$log" >"$golden"
  for shot in $shots; do cp "$scratch/$shot" "$pictures/$shot" || exit 1; done
  exit $status
fi
failed=0
if ! diff -u "$golden" <(printf '%s\n' "$log"); then
  echo "the steps' log differs from $golden"
  failed=1
fi
for shot in $shots; do
  python3 "$here/../compare_pictures.py" "$pictures/$shot" "$scratch/$shot" || failed=1
done
[ $failed = 0 ] && exit $status
exit 1
