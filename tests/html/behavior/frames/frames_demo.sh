#!/bin/bash
# Replays the frames demonstrations of tests/data/frames through
# `vorlix-dev events` and compares each trace with its golden NAME.txt:
# history (two frames under one history: a targeted link, a fragment,
# Alt+Left and Alt+Right) and frameset (two separators dragged). The data
# folder's path is written as DATA. VORLIX_UPDATE_GOLDEN=1 rewrites the
# expectations.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
status=0
for name in history frameset; do
  actual="$("$tool" events "$dir/$name.htm" 400 "$dir/$name.script" 2>&1 | sed "s|file://$dir/|DATA/|g")"
  if [ -n "${VORLIX_UPDATE_GOLDEN:-}" ]; then
    printf '%s\n' "$actual" > "$dir/$name.txt"
    continue
  fi
  diff -u "$dir/$name.txt" <(printf '%s\n' "$actual") > /dev/null || {
    diff -u "$dir/$name.txt" <(printf '%s\n' "$actual") | head -60
    echo "FAILED: $name.txt"
    status=1
  }
done
exit $status
