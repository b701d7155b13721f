#!/usr/bin/env bash
# Outside check of the tokenizer and parser with the npm package
# test262-parser-tests, installed into a work folder under TMPDIR (the build
# folder's tmp/ in a ctest run), kept for the next run. "pass" files must
# compile, "fail" files must raise a SyntaxError; "*.module.js" files compile
# as module code. Prints the pass rate; reports skipped (status 77) with a
# message when node, npm or the package is missing.
set -u
runner=$1
# Sanitizer reports must not look like an ordinary compile error (status 1).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:exitcode=87"
work=${TEST262_PARSER_DIR:-${TMPDIR:-/tmp}/vorlix-test262-parser}
mkdir -p "$work"
if [ ! -d "$work/node_modules/test262-parser-tests" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    echo "SKIPPED: npm is needed to install test262-parser-tests"
    exit 77
  fi
  if ! (cd "$work" && npm install --silent --no-audit --no-fund test262-parser-tests >/dev/null 2>&1); then
    echo "SKIPPED: test262-parser-tests could not be installed"
    exit 77
  fi
fi
root="$work/node_modules/test262-parser-tests"
pass_ok=0; pass_total=0; fail_ok=0; fail_total=0; faults=0
failed_list="$work/failed.txt"
# A wrong answer is a deviation to list; a crash, a sanitizer report or a hang
# (any status but 0 and 1) is a fault and fails the test.
check_status() {
  if [ "$2" -ne 0 ] && [ "$2" -ne 1 ]; then
    echo "FAULT (status $2): $1"
    faults=$((faults + 1))
  fi
}
module_flag() {
  case "$1" in *.module.js) echo --module ;; esac
}
: > "$failed_list"
for f in "$root"/pass/*.js; do
  pass_total=$((pass_total + 1))
  timeout 5 "$runner" --compile-only $(module_flag "$f") "$f" >/dev/null 2>&1
  status=$?
  if [ $status -eq 0 ]; then
    pass_ok=$((pass_ok + 1))
  else
    echo "pass $(basename "$f")" >> "$failed_list"
  fi
  check_status "$f" $status
done
for f in "$root"/fail/*.js; do
  fail_total=$((fail_total + 1))
  out=$(timeout 5 "$runner" --compile-only $(module_flag "$f") "$f" 2>&1)
  status=$?
  check_status "$f" $status
  if [ $status -eq 1 ] && echo "$out" | grep -q "SyntaxError"; then
    fail_ok=$((fail_ok + 1))
  else
    echo "fail $(basename "$f")" >> "$failed_list"
  fi
done
echo "test262-parser-tests: pass set $pass_ok/$pass_total, fail set $fail_ok/$fail_total (failures listed in $failed_list)"
[ $faults -eq 0 ]
