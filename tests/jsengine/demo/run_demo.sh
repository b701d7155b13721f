#!/bin/sh
# run_demo.sh <vjs-run> <script.js> <expected.txt> [--update]
# Runs a demonstration script and compares its output with the golden text;
# --update rewrites the expectation instead.
set -e
vjs_run=$1
script=$2
expected=$3
if [ "$4" = "--update" ]; then
  "$vjs_run" "$script" > "$expected"
  exit 0
fi
actual=$("$vjs_run" "$script")
printf '%s\n' "$actual" | diff -u "$expected" -
