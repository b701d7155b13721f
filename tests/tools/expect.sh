# Sourced by the command tests: `expect` runs a command and checks its exit
# code and output, counting failures in `failures`.
failures=0

# expect NAME EXIT-CODE TEXT-IN-OUTPUT -- COMMAND...
expect() {
  local name=$1 code=$2 text=$3
  shift 4
  local out status
  out=$("$@" 2>&1)
  status=$?
  if [ "$status" -ne "$code" ] || ! grep -qF -- "$text" <<<"$out" || grep -q "runtime error\|Sanitizer" <<<"$out"; then
    echo "FAIL: $name (exit $status, wanted $code and \"$text\")"
    echo "$out" | head -20
    failures=$((failures + 1))
  fi
}
