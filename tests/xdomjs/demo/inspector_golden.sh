#!/bin/bash
# A whole inspector session: inspector.mjs serves the pipe "inspector-js" in
# a private pipe folder made for the run, debuggee.htm runs in debug mode
# against it; both through `vorlix-dev script`, which keeps each running
# while its pipe is open. Their printed lines are compared with
# inspector.txt. VORLIX_UPDATE_GOLDEN=1 rewrites it.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
work="$(mktemp -d)"
inspector=""
cleanup() {
  [ -n "$inspector" ] && kill "$inspector" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp "$dir/debuggee.htm" "$work/"
"$tool" script --features 3 "$dir/inspector.mjs" > "$work/inspector.out" 2>&1 &
inspector=$!
# The page tries again only every 2 s: start it once the inspector listens.
for _ in $(seq 600); do
  [ -S "$XDG_RUNTIME_DIR/vorlix-pipes/inspector-js" ] && break
  sleep 0.1
done
# The page's own errors go to page.err, shown when the session differs.
page="$(cd "$work" && "$tool" script --debug --features 3 debuggee.htm 2>"$work/page.err")"
wait "$inspector"
inspector=""
actual="$(printf '== inspector ==\n%s\n== page ==\n%s\n' "$(cat "$work/inspector.out")" "$page" | sed -e "s|$work|WORK|g")"
if [ -n "${VORLIX_UPDATE_GOLDEN:-}" ]; then
  printf '%s\n' "$actual" > "$dir/inspector.txt"
elif ! diff -u "$dir/inspector.txt" <(printf '%s\n' "$actual"); then
  echo "FAILED: the inspector session"
  cat "$work/page.err"
  exit 1
fi
exit 0
