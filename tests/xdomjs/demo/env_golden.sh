#!/bin/bash
# Runs the modules demonstration through `vorlix-dev script` and compares its
# lines with env.txt; the values of "machine" lines are masked.
# VORLIX_UPDATE_GOLDEN=1 rewrites the golden.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
actual="$("$tool" script "$dir/env.mjs" 2>&1 | sed -e 's/^\(log: machine [^:]*:\).*/\1 */')"
if [ -n "${VORLIX_UPDATE_GOLDEN:-}" ]; then
  printf '%s\n' "$actual" > "$dir/env.txt"
  exit 0
fi
if ! diff -u "$dir/env.txt" <(printf '%s\n' "$actual"); then
  echo "FAILED: env.mjs"
  exit 1
fi
