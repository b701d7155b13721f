#!/bin/sh
# run_image_demo.sh <vjs-run> <script.js> <expected.txt>
# Compiles a demonstration script into a bytecode image, runs the image and
# compares its output with the golden text of the script run from source.
set -e
vjs_run=$1
script=$2
expected=$3
image=$(mktemp)
trap 'rm -f "$image"' EXIT
"$vjs_run" --write-image "$image" "$script"
actual=$("$vjs_run" --image "$image")
printf '%s\n' "$actual" | diff -u "$expected" -
