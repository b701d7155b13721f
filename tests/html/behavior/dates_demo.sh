#!/bin/bash
# Replays tests/data/behavior/dates.script on dates.htm through
# `vorlix-dev events` and compares the trace with dates.txt (the calendar,
# number, date and time inputs driven by mouse, keys and wheel).
# VORLIX_UPDATE_GOLDEN=1 rewrites the expectation.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
actual="$("$tool" events "$dir/dates.htm" 400 "$dir/dates.script" 2>&1)"
if [ -n "${VORLIX_UPDATE_GOLDEN:-}" ]; then
  printf '%s\n' "$actual" > "$dir/dates.txt"
  exit 0
fi
diff -u "$dir/dates.txt" <(printf '%s\n' "$actual") > /dev/null || {
  diff -u "$dir/dates.txt" <(printf '%s\n' "$actual") | head -60
  echo "FAILED: dates.txt"
  exit 1
}
