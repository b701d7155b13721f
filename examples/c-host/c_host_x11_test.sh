#!/usr/bin/env bash
# c_host_x11_test.sh CMAKE BUILD-FOLDER HOST ARCHIVE GOLDEN XVFB-RUN
# The C host as its README builds and runs it, in a virtual X server: the
# README's build command, then the self-test (--auto), whose output must be
# the headless run's, then a plain run, whose window must still be open a
# few seconds after it showed (nobody closed it).
set -u
cmake=$1 build=$2 host=$3 archive=$4 golden=$5 xvfb_run=$6
"$cmake" --build "$build" --target vorlix-c-host >/dev/null || { echo "the README's build command failed"; exit 1; }
scratch=$(dirname "$host")/c_host_x11_scratch
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
trap 'rm -rf "$scratch"' EXIT
reported() { grep -q "runtime error\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$1" && cat "$1"; }
failed=0
out=$("$xvfb_run" -a "$host" "$archive" --auto 2>"$scratch/auto.err")
status=$?
reported "$scratch/auto.err" && failed=1
[ $status = 0 ] || { echo "the self-test exited with $status"; cat "$scratch/auto.err"; failed=1; }
if ! diff -u "$golden" <(printf '%s\n' "$out"); then
  echo "the self-test's output in X11 differs from $golden"
  failed=1
fi
# A plain run stays: once its window shows (at most a minute on a loaded
# machine), the host still runs three seconds later; then it is stopped.
"$xvfb_run" -a bash -c '"$1" "$2" >"$3/plain.out" 2>"$3/plain.err" & pid=$!
  for i in $(seq 60); do
    grep -q "the window stays" "$3/plain.out" 2>/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 1
  done
  sleep 3
  if kill -0 $pid 2>/dev/null; then echo running >"$3/plain.state"; kill $pid; fi
  wait $pid' - "$host" "$archive" "$scratch"
if [ "$(cat "$scratch/plain.state" 2>/dev/null)" != running ]; then
  echo "without --auto the window did not stay open:"
  cat "$scratch/plain.out" "$scratch/plain.err"
  failed=1
fi
grep -q "the window stays until you close it" "$scratch/plain.out" || { echo "no word of the open window"; failed=1; }
grep -q "script called add(2, 40): answering 42" "$scratch/plain.out" || { echo "the page did not call C"; failed=1; }
exit $failed
