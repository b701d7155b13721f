#!/bin/sh
# Installs what tools/layout-compare needs, as root: Debian's chromium and
# the pinned npm packages (into node_modules/ beside this script). Debian's
# own nodejs (18) runs the tool: chromium is driven over its DevTools pipe.
# Recommended packages stay out: headless chromium needs none of them (they
# would bring about a hundred more, system daemons among them). Not part of
# CI.
set -e
cd "$(dirname "$0")"
if [ ! -x /usr/bin/chromium ]; then
  apt-get update
  apt-get install -y --no-install-recommends chromium
fi
if ! command -v npm >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends nodejs npm
fi
npm ci --no-audit --no-fund
