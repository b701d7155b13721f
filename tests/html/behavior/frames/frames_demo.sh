#!/bin/bash
# Replays tests/data/frames/history.script on history.htm through
# `vorlix-dev events` (two frames under one history: a targeted link, a
# fragment, Alt+Left and Alt+Right) and compares the trace with
# history.txt; the data folder's path is written as DATA.
# VORLIX_UPDATE_GOLDEN=1 rewrites the expectation.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
actual="$("$tool" events "$dir/history.htm" 400 "$dir/history.script" 2>&1 | sed "s|file://$dir/|DATA/|g")"
if [ -n "${VORLIX_UPDATE_GOLDEN:-}" ]; then
  printf '%s\n' "$actual" > "$dir/history.txt"
  exit 0
fi
diff -u "$dir/history.txt" <(printf '%s\n' "$actual") > /dev/null || {
  diff -u "$dir/history.txt" <(printf '%s\n' "$actual") | head -60
  echo "FAILED: history.txt"
  exit 1
}
