#!/usr/bin/env bash
# a11y_walk_test.sh VORLIX-DEV PAGE MODE GOLDEN
# Prints the page's tree as an accessibility client of the mode (--msaa or
# --uia) walks it and compares it with the golden file;
# VORLIX_UPDATE_GOLDEN=1 rewrites the golden file.
set -u
dev=$1 page=$2 mode=$3 golden=$4
err=$(mktemp) || exit 1
trap 'rm -f "$err"' EXIT
out=$(env -u DISPLAY VORLIX_WINDOW_BACKEND=null "$dev" a11y "$page" "$mode" 2>"$err")
status=$?
if grep -q "runtime error\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$err"; then
  cat "$err"
  exit 1
fi
if [ "${VORLIX_UPDATE_GOLDEN:-}" = 1 ]; then
  printf '%s\n' "$out" >"$golden"
  exit $status
fi
if ! diff -u "$golden" <(printf '%s\n' "$out"); then
  echo "the $mode walk differs from $golden"
  exit 1
fi
exit $status
