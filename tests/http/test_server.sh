# Sourced by the page demonstrations: starts test_server.py on 127.0.0.1 in
# a fresh scratch folder, both gone when the script exits, and sets `work`
# (the folder) and `origin` (http://127.0.0.1:PORT).
start_test_server() {
  work=$(mktemp -d)
  python3 "$(dirname "${BASH_SOURCE[0]}")/test_server.py" > "$work/port" &
  test_server_pid=$!
  trap 'kill $test_server_pid 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  origin="http://127.0.0.1:$(head -1 "$work/port")"
}
