#!/bin/bash
# Runs `vorlix-dev script` on every page of tests/data/script and compares
# its output with the .txt beside the page; a .args file beside the page
# holds extra arguments (such as "--size 640x480"). The page folder's URL is cut
# from the output, so the expectations hold in any checkout.
# VORLIX_UPDATE_GOLDEN=1 rewrites the expectations.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
status=0
# localStorage writes under the data folder: one of the run's own.
XDG_DATA_HOME="$(mktemp -d)"
export XDG_DATA_HOME
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
for page in "$dir"/*.htm; do
  expected="${page%.htm}.txt"
  args=()
  if [ -f "${page%.htm}.args" ]; then read -r -a args < "${page%.htm}.args"; fi
  actual="$("$tool" script "$page" "${args[@]}" 2>&1 | sed -e "s|file://$dir/||g" -e "s|$dir/||g")"
  if [ -n "${VORLIX_UPDATE_GOLDEN:-}" ]; then
    printf '%s\n' "$actual" > "$expected"
    continue
  fi
  if ! diff -u "$expected" <(printf '%s\n' "$actual"); then
    echo "FAILED: $(basename "$page")"
    status=1
  fi
done
exit $status
