#!/bin/bash
# Runs the Zip and Tokenizer page and the Audio page through `vorlix-dev
# script` in a folder of their own (where it makes demo.zip, tone.wav and
# tone.mp3) and compares the output with NAME.txt. VORLIX_UPDATE_GOLDEN=1
# rewrites.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$dir/zip.htm" "$dir/audio.htm" "$work/"
python3 - "$work" <<'PY'
import ctypes, math, sys, zipfile, wave, struct
work = sys.argv[1]
with zipfile.ZipFile(work + "/demo.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("style.css", "img { width: 32px; height: 32px }\n")
    z.writestr("img/", "")
    z.writestr("img/logo.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 2'><rect width='2' height='2' fill='teal'/></svg>")
with wave.open(work + "/tone.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
    w.writeframes(b"".join(struct.pack("<h", 8000 if (i // 10) % 2 else -8000) for i in range(2400)))
# A second of a 440 Hz tone as MP3, through libsndfile's encoder.
class sf_info(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]
sndfile = ctypes.CDLL("libsndfile.so.1")
sndfile.sf_open.restype = ctypes.c_void_p
sndfile.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(sf_info)]
sndfile.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
sndfile.sf_close.argtypes = [ctypes.c_void_p]
info = sf_info(0, 44100, 1, 0x230000 | 0x0082, 0, 0)  # MPEG, layer III
mp3 = sndfile.sf_open((work + "/tone.mp3").encode(), 0x20, ctypes.byref(info))
if not mp3:
    sys.exit("libsndfile cannot write MP3")
samples = (ctypes.c_float * 44100)(*[0.3 * math.sin(2 * math.pi * 440 * i / 44100) for i in range(44100)])
sndfile.sf_writef_float(mp3, samples, 44100)
sndfile.sf_close(mp3)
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
