#!/usr/bin/env bash
# storage_restart.sh VORLIX-DEV PAGES SCRATCH: localStorage written by one run
# of the program is read back by the next; a damaged file and a temporary
# file left by a killed write are reported or ignored, never fatal.
set -u
dev=$1 pages=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
export XDG_DATA_HOME="$scratch/data"
fail() { echo "FAILED: $*"; exit 1; }
out=$("$dev" script "$pages/write.htm" 2>&1) || fail "write run: $out"
grep -q "log: written 1" <<<"$out" || fail "write run printed: $out"
files=("$XDG_DATA_HOME"/vorlix-dev/local-storage/*.storage)
[ -f "${files[0]}" ] || fail "no storage file under $XDG_DATA_HOME"
# A write killed before its rename leaves a partial temporary file behind.
printf 'vorlix storage 1\n\x05\x00' > "${files[0]}.new"
out=$("$dev" script "$pages/read.htm" 2>&1) || fail "read run: $out"
grep -q "log: 1 buy milk null null" <<<"$out" || fail "read run printed: $out"
# A damaged file: a diagnostic, the items before the damage, no crash.
head -c 40 "${files[0]}" > "$scratch/cut" && cp "$scratch/cut" "${files[0]}"
out=$("$dev" script "$pages/read.htm" 2>&1)
grep -q "is damaged" <<<"$out" || fail "damaged file not reported: $out"
if grep -q "runtime error\|AddressSanitizer" <<<"$out"; then fail "$out"; fi
echo "storage restart: ok"
