#!/usr/bin/env bash
# One entry for everything:  ./build.sh run   |   ./build.sh test
#   run   installs what is missing, builds optimised and runs the main program
#   test  installs what is missing, builds with sanitizers and runs the whole test suite
set -euo pipefail
cd "$(dirname "$0")"

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# ccache keeps its own default folder (or $CCACHE_DIR), outside the clone, so
# every clone and CI run on this machine shares one warm cache. Paths are
# hashed relative to the clone and without the build folder, so a clone in
# another folder still finds the objects an earlier clone compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

configure() {  # folder build-type extra-args...
  local dir=$1 type=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}

case "${1:-}" in
  run)
    shift
    # Set-up and build report on standard error: standard output is the tool's.
    bash scripts/setup-deps.sh >&2
    configure build/release RelWithDebInfo -DVORLIX_TESTS=OFF -DVORLIX_BENCH=ON
    cmake --build build/release -j "$jobs" >&2
    if [ $# -gt 0 ]; then
      exec build/release/tools/vorlix-dev/vorlix-dev "$@"
    fi
    # The furthest end-to-end step that works: the core self-check, then the
    # sample installer page unpacked from its compiled-in archive and parsed.
    build/release/tools/vorlix-dev/vorlix-dev --self-check
    exec build/release/tools/vorlix-dev/vorlix-dev html sample:main.htm
    ;;
  test)
    shift
    bash scripts/setup-deps.sh
    configure build/asan Debug -DVORLIX_SANITIZE=ON -DVORLIX_BENCH=OFF -DVORLIX_WERROR=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"
    cmake --build build/asan -j "$jobs"
    cd build/asan
    exec ctest --output-on-failure -j "$jobs" "$@"
    ;;
  bench)
    shift
    bash scripts/setup-deps.sh
    configure build/release RelWithDebInfo -DVORLIX_TESTS=OFF -DVORLIX_BENCH=ON
    cmake --build build/release -j "$jobs"
    for b in build/release/bench/bench_*; do [ -x "$b" ] && "$b" "$@"; done
    ;;
  *)
    echo "usage: ./build.sh run | test | bench" >&2
    exit 2
    ;;
esac
