#!/bin/bash
# Runs the Zip and Tokenizer page and the Audio page through `vorlix-dev
# script` in a folder of their own (where it makes demo.zip and tone.wav)
# and compares the output with NAME.txt. VORLIX_UPDATE_GOLDEN=1 rewrites.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$dir/zip.htm" "$dir/audio.htm" "$work/"
python3 - "$work" <<'PY'
import sys, zipfile, wave, struct
work = sys.argv[1]
with zipfile.ZipFile(work + "/demo.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("style.css", "img { width: 32px; height: 32px }\n")
    z.writestr("img/", "")
    z.writestr("img/logo.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 2'><rect width='2' height='2' fill='teal'/></svg>")
with wave.open(work + "/tone.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
    w.writeframes(b"".join(struct.pack("<h", 8000 if (i // 10) % 2 else -8000) for i in range(2400)))
PY
status=0
for page in zip audio; do
  actual="$(cd "$work" && VORLIX_AUDIO=null "$tool" script "$page.htm" 2>&1 | sed -e "s|$work|WORK|g")"
  if [ -n "${VORLIX_UPDATE_GOLDEN:-}" ]; then
    printf '%s\n' "$actual" > "$dir/$page.txt"
  elif ! diff -u "$dir/$page.txt" <(printf '%s\n' "$actual"); then
    echo "FAILED: $page.htm"
    status=1
  fi
done
exit $status
