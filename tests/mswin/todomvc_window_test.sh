#!/usr/bin/env bash
# todomvc_window_test.sh VORLIX-DEV XVFB-RUN APP-FOLDER STEPS RESTART-STEPS SCRATCH GOLDEN-FOLDER
# Plays STEPS on APP-FOLDER/index.html in a real X11 window of 560x600 under
# a virtual X server, then opens the page again in a new window and plays
# RESTART-STEPS (what localStorage keeps comes back). Every step must be
# understood and every screenshot must match the PNG of that name in
# GOLDEN-FOLDER (compare_pictures.py). VORLIX_UPDATE_GOLDEN=1 writes the
# pictures instead. The page's data folder lives in SCRATCH.
set -u
dev=$1 xvfb=$2 app=$3 steps=$4 restart=$5 scratch=$6 pictures=$7
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$app/index.html" ]; then
  echo "no application at $app (the TodoMVC applications ship in the shared folder, shared/data/todomvc)"
  exit 1
fi
rm -rf "$scratch" && mkdir -p "$scratch/data" || exit 1
export XDG_DATA_HOME="$scratch/data"
unset DISPLAY
failed=0
shots=""
for run in "$steps" "$restart"; do
  name=$(basename "$run" .txt)
  log=$(cd "$scratch" && "$xvfb" -a "$dev" window "$app/index.html" --size 560x600 --steps "$run" 2>"$scratch/$name.stderr")
  status=$?
  printf '%s\n' "$log" >"$scratch/$name.log"
  if grep -q "runtime error\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$scratch/$name.stderr"; then
    cat "$scratch/$name.stderr"
    exit 1
  fi
  if [ $status != 0 ]; then
    echo "$name: exit status $status"
    printf '%s\n' "$log"
    failed=1
  fi
  shots="$shots $(printf '%s\n' "$log" | sed -n 's/^step screenshot \([^ ]*\) .*/\1/p')"
done
for shot in $shots; do
  if [ "${VORLIX_UPDATE_GOLDEN:-}" = 1 ]; then
    cp "$scratch/$shot" "$pictures/$shot" || exit 1
  else
    python3 "$here/../compare_pictures.py" "$pictures/$shot" "$scratch/$shot" || failed=1
  fi
done
[ -n "$shots" ] || failed=1
exit $failed
