#!/usr/bin/env bash
# unicode_tables_generator_check.sh SOURCE-DIR SCRATCH
# The generator leaves an output that would not change untouched (same
# time stamp, so the build compiles nothing again) and rewrites one that
# differs into the committed tables.
set -u
src=$1 scratch=$2
generator=$src/tools/unicode-tables/gen_unicode_tables.py
data=/usr/share/unicode/UnicodeData.txt
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
trap 'rm -rf "$scratch"' EXIT
[ -f "$data" ] || { echo "SKIPPED: no $data (Debian's unicode-data)"; exit 77; }
out=$scratch/unicode_tables.cpp
cp "$src/tool/unicode_tables.cpp" "$out" && touch -d '2001-01-01 00:00' "$out" || exit 1
before=$(stat -c %Y "$out")
python3 "$generator" "$data" "$out" || exit 1
if [ "$(stat -c %Y "$out")" != "$before" ]; then
  echo "an unchanged output was written again"
  exit 1
fi
echo "// stale" >"$out"
python3 "$generator" "$data" "$out" || exit 1
if ! cmp -s "$out" "$src/tool/unicode_tables.cpp"; then
  echo "a stale output was not rewritten into the committed tables"
  exit 1
fi
