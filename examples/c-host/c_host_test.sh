#!/usr/bin/env bash
# c_host_test.sh HOST ARCHIVE GOLDEN
# Runs the C host headless and compares what it prints with the golden
# file; VORLIX_UPDATE_GOLDEN=1 rewrites the golden file.
set -u
host=$1 archive=$2 golden=$3
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
out=$(env -u DISPLAY VORLIX_WINDOW_BACKEND=null timeout 60 "$host" "$archive" 2>"$errors")
status=$?
if grep -q "runtime error\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$errors"; then
  cat "$errors"
  exit 1
fi
if [ "${VORLIX_UPDATE_GOLDEN:-}" = 1 ]; then
  printf '%s\n' "$out" >"$golden"
  exit $status
fi
if ! diff -u "$golden" <(printf '%s\n' "$out"); then
  echo "the C host's output differs from $golden"
  cat "$errors"
  exit 1
fi
exit $status
