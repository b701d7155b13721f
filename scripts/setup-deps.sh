#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Installs only what is missing (one dpkg-query call finds it, so a run with
# nothing to install takes well under a second); idempotent; works as root or
# through sudo. apt's own progress lines are shown.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/debian-packages.txt" | sort -u)

# Packages dpkg knows as installed, one name a line (architecture suffixes cut).
# dpkg-query exits non-zero when any package is unknown to it (not installed
# at all): that is the case this script exists for, so its status is ignored.
installed=$({ dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true; } \
            | awk '$NF == "installed" && $(NF-1) == "ok" { sub(/:.*/, "", $1); print $1 }' | sort -u)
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
