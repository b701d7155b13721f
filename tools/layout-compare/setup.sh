#!/bin/sh
# Installs what tools/layout-compare needs: Debian's chromium and the pinned
# npm packages (into node_modules/ beside this script). Not part of CI.
set -e
cd "$(dirname "$0")"
if [ ! -x /usr/bin/chromium ]; then
  apt-get update
  apt-get install -y chromium
fi
# playwright-core drives the system chromium: it must not fetch browsers.
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
