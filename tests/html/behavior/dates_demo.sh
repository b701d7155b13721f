#!/bin/bash
# Replays tests/data/behavior/NAME.script on NAME.htm through
# `vorlix-dev events` and compares the trace with NAME.txt. NAME is
# "dates" by default (the calendar, number, date and time inputs driven by
# mouse, keys and wheel).
# VORLIX_UPDATE_GOLDEN=1 rewrites the expectation.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
name="${3:-dates}"
actual="$("$tool" events "$dir/$name.htm" 400 "$dir/$name.script" 2>&1)"
if [ -n "${VORLIX_UPDATE_GOLDEN:-}" ]; then
  printf '%s\n' "$actual" > "$dir/$name.txt"
  exit 0
fi
diff -u "$dir/$name.txt" <(printf '%s\n' "$actual") > /dev/null || {
  diff -u "$dir/$name.txt" <(printf '%s\n' "$actual") | head -60
  echo "FAILED: $name.txt"
  exit 1
}
