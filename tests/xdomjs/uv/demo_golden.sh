#!/bin/bash
# Runs the road demonstration through `vorlix-dev script` with the feature
# masks 15 and 0 and compares the printed lines with the goldens beside it.
# VORLIX_UPDATE_GOLDEN=1 rewrites the goldens.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
status=0
check() {
  local mask="$1" expected="$2" actual
  actual="$("$tool" script --features "$mask" "$dir/road.mjs" 2>/dev/null)"
  if [ -n "${VORLIX_UPDATE_GOLDEN:-}" ]; then
    printf '%s\n' "$actual" > "$expected"
    return
  fi
  if ! diff -u "$expected" <(printf '%s\n' "$actual"); then
    echo "FAILED: road.mjs with features $mask"
    status=1
  fi
}
check 15 "$dir/road.txt"
check 0 "$dir/road-features-0.txt"
exit $status
