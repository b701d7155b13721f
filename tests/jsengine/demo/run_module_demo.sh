#!/bin/sh
# run_module_demo.sh <vjs-run> <main.js> <expected.txt> source|image [--update]
# Runs a module program and compares its output with the golden text: from
# source, or compiled into a bytecode image first and run from the image (its
# imports still load from source). --update rewrites the expectation from
# the source run.
set -e
vjs_run=$1
script=$2
expected=$3
mode=$4
if [ "$5" = "--update" ]; then
  "$vjs_run" --module "$script" > "$expected"
  exit 0
fi
if [ "$mode" = image ]; then
  image=$(mktemp)
  trap 'rm -f "$image"' EXIT
  "$vjs_run" --module --write-image "$image" "$script"
  actual=$("$vjs_run" --image "$image")
else
  actual=$("$vjs_run" --module "$script")
fi
printf '%s\n' "$actual" | diff -u "$expected" -
