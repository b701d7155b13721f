#!/bin/sh
# Installs what tools/layout-compare needs, as root: Debian's chromium and
# the pinned npm packages (into node_modules/ beside this script). Debian's
# own nodejs (18) runs the tool: chromium is driven over its DevTools pipe.
# Not part of CI.
set -e
cd "$(dirname "$0")"
if [ ! -x /usr/bin/chromium ]; then
  apt-get update
  apt-get install -y chromium
fi
if ! command -v npm >/dev/null 2>&1; then
  apt-get install -y nodejs npm
fi
npm ci --no-audit --no-fund
