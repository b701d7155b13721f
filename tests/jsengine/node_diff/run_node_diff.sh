#!/bin/sh
# run_node_diff.sh <vjs-run> <script.js | main.mjs>
# Runs the script in vjs-run and in node and compares the outputs; an .mjs
# file runs as a module. Skips (status 77) when node is not installed.
vjs_run=$1
script=$2
if ! command -v node >/dev/null 2>&1; then
  echo "SKIPPED: node is not installed"
  exit 77
fi
work=${TMPDIR:-/tmp}/vorlix-node-diff.$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
module_flag=
case "$script" in *.mjs) module_flag=--module ;; esac
"$vjs_run" $module_flag "$script" > "$work/vjs.txt" 2>&1 || { cat "$work/vjs.txt"; exit 1; }
node "$script" > "$work/node.txt" 2>&1 || { cat "$work/node.txt"; exit 1; }
diff -u "$work/node.txt" "$work/vjs.txt"
