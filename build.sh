#!/usr/bin/env bash
# One entry for everything:  ./build.sh run   |   ./build.sh test
#   run   installs what is missing, builds optimised and runs the installer against a local server
#   test  installs what is missing, builds with sanitizers and runs the whole test suite
set -euo pipefail
cd "$(dirname "$0")"

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# ccache keeps its own default folder (or $CCACHE_DIR), outside the clone, so
# every clone and CI run on this machine shares one warm cache. Paths are
# hashed relative to the clone and without the build folder, so a clone in
# another folder still finds the objects an earlier clone compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# Python's compiled caches of the test and tool scripts go under build/, not
# beside the scripts in the tree.
export PYTHONPYCACHEPREFIX="$PWD/build/pycache"

# Line tables are enough for stack traces and profiles, and compile and link
# far faster than full debug information.
release_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLIX_TESTS=OFF -DVORLIX_BENCH=ON
               "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
asan_flags=(-DCMAKE_BUILD_TYPE=Debug -DVORLIX_SANITIZE=ON -DVORLIX_BENCH=OFF -DVORLIX_WERROR=ON
            "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
            "-DVORLIX_GUARD_VJS_RUN=$PWD/build/release/tools/vjs-run/vjs-run")

say() { echo "build.sh: $*" >&2; }

# Configures a build folder when it is new or its options changed; otherwise
# the build itself re-runs cmake when a CMakeLists.txt changed.
configure() {  # folder cmake-args...
  local dir=$1; shift
  local stamp="$dir/.configure-args" args
  args=$(printf '%s\n' "$@")
  if [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$args" ]; then
    return 0
  fi
  say "configuring $dir"
  cmake -S . -B "$dir" -G Ninja "$@" \
    | { grep -v -E '^-- (Looking for|Performing Test|Check|Detecting|Found [A-Za-z0-9_]+: /)' || true; } >&2
  printf '%s\n' "$args" > "$stamp"
}

build() {  # folder [targets...]
  local dir=$1; shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  # Ninja prints one status line a step; with a terminal it rewrites it in place.
  cmake --build "$dir" -j "$jobs" "${targets[@]}" >&2
}

case "${1:-}" in
  run)
    shift
    # Set-up and build report on standard error: standard output is the tool's.
    bash scripts/setup-deps.sh >&2
    configure build/release "${release_flags[@]}"
    build build/release
    if [ $# -gt 0 ]; then
      exec build/release/tools/vorlix-dev/vorlix-dev "$@"
    fi
    # The installer, end to end: its demonstration build against a local
    # HTTPS server with a fake package (scripts/run-installer.sh). On a
    # display the user drives the window; without one it runs by itself and
    # leaves a PNG of each screen in build/release/installer-demo/screens/.
    exec bash scripts/run-installer.sh build/release
    ;;
  test)
    shift
    bash scripts/setup-deps.sh
    configure build/asan "${asan_flags[@]}"
    say "building build/asan with the sanitizers ($jobs jobs)"
    build build/asan
    # The conformance guard runs the whole pinned list on the optimised
    # script runner (the sanitizer build runs a sample of it).
    configure build/release "${release_flags[@]}"
    say "building build/release's vjs-run for the conformance guard"
    build build/release vjs-run
    say "running the tests ($jobs at a time; each test at most 15 minutes)"
    cd build/asan
    log=Testing/ctest-output.log
    mkdir -p Testing
    set +e
    ctest --output-on-failure -j "$jobs" --timeout 900 "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    # The ten slowest tests of this run, from ctest's own result lines.
    echo "Slowest tests:"
    sed -n -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) [. ]*(Passed|\*\*\*[A-Za-z]+|Failed)[^0-9]* ([0-9.]+) sec$/\3 \1/p' "$log" \
      | sort -rn | awk 'NR <= 10 { printf "  %8.1f s  %s\n", $1, $2 }' || true
    exit "$status"
    ;;
  bench)
    shift
    bash scripts/setup-deps.sh
    configure build/release "${release_flags[@]}"
    build build/release
    # The GTK and ATK peers need an X server: without a display the programs
    # run under Xvfb, as the tests do.
    display=()
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
      display=(xvfb-run -a)
    fi
    programs=()
    for b in build/release/bench/bench_*; do [ -x "$b" ] && programs+=("$b"); done
    n=0
    for b in "${programs[@]}"; do
      n=$((n + 1))
      say "bench $n of ${#programs[@]}: $(basename "$b")"
      "${display[@]}" "$b" "$@"
    done
    ;;
  *)
    echo "usage: ./build.sh run | test | bench" >&2
    exit 2
    ;;
esac
