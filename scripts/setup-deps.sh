#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Installs only what is missing (one dpkg-query call finds it, so a run with
# nothing to install takes well under a second); idempotent; works as root or
# through sudo. apt's own progress lines are shown.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/debian-packages.txt" | sort -u)

# Packages dpkg knows as installed, one name a line (architecture suffixes cut),
# and the names those packages provide: a wanted name that an installed
# package provides counts as there (a nodejs build that ships its own npm
# provides "npm", and Debian's npm package would conflict with it).
# dpkg-query lists every package it knows, installed or not; only installed
# ones count.
installed=$({ dpkg-query -W -f='${Status}\t${Package}\t${Provides}\n' 2>/dev/null || true; } \
            | awk -F'\t' '$1 ~ / ok installed$/ {
                sub(/:.*/, "", $2); print $2
                n = split($3, provided, /, */)
                for (i = 1; i <= n; i++) { sub(/ .*/, "", provided[i]); sub(/:.*/, "", provided[i]); if (provided[i] != "") print provided[i] }
              }' | sort -u)
mapfile -t missing < <(comm -23 <(printf '%s\n' "${wanted[@]}") <(printf '%s\n' "$installed"))
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
echo "setup: apt-get update"
"${sudo[@]}" apt-get update
echo "setup: apt-get install (a fresh machine takes about five minutes)"
"${sudo[@]}" apt-get install -y --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}"
echo "setup: done"
