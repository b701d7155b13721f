#!/usr/bin/env bash
# storage_scripts_test.sh VORLIX-DEV SCRATCH-FOLDER
# Page scripts reach "@storage" through `vorlix-dev script` and print what
# they read; `vorlix-dev db check` judges the files they leave. Any failed
# check, non-zero exit or sanitizer report fails the test.
set -u
dev=$1
scratch=$2
source "$(cd "$(dirname "$0")" && pwd)/../tools/expect.sh"
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
unchanged() {  # NAME FILE COPY
  if ! cmp -s "$2" "$3"; then
    echo "FAIL: $1: $2 was changed"
    failures=$((failures + 1))
  fi
}
quiet() {  # NAME COMMAND...: nothing on standard error
  local err
  err=$("${@:2}" 2>&1 >/dev/null)
  if [ -n "$err" ]; then
    echo "FAIL: $1 wrote to standard error: $err"
    failures=$((failures + 1))
  fi
}

# Opening says what went wrong through the error it throws, and nothing
# else. "@storage" makes a database only in an empty file: a short one
# (text, or a database cut inside its first page) is refused and left byte
# for byte as it was, and the checker says why.
open_module() {  # FILE [WRITABLE]: a module that opens FILE and prints the outcome
  printf 'import * as S from "@storage";\ntry { S.open("%s", %s).close(); console.log("opened"); }\ncatch (e) { console.log(String(e)); }\n' \
    "$1" "${2:-true}" >open.mjs
}
printf 'precious text\n' >small.txt && cp small.txt small.orig
open_module small.txt
expect "storage refuses a short file" 0 "Error: not a database: small.txt" -- "$dev" script open.mjs
quiet "storage refuses a short file" "$dev" script open.mjs
unchanged "storage refuses a short file" small.txt small.orig
expect "db check of a short file" 1 "error 2: Failed to read object index" -- "$dev" db check small.txt
open_module missing/data.db
expect "storage gives the system's reason" 0 "Error: No such file or directory: missing/data.db" -- "$dev" script open.mjs
open_module absent.db false
expect "storage opens no absent file read-only" 0 "Error: No such file or directory: absent.db" -- "$dev" script open.mjs
printf '%s\n' 'import * as S from "@storage";' 'const s = S.open("held.db");' \
  'for (const w of [true, false]) try { S.open("held.db", w); } catch (e) { console.log(String(e)); }' 's.close();' \
  'S.open("held.db").close(); console.log("reopened");' >held.mjs
expect "storage refuses a file another storage holds" 0 "Error: already open: held.db
log: Error: already open: held.db
log: reopened" -- "$dev" script held.mjs
quiet "storage refuses a file another storage holds" "$dev" script held.mjs
printf '%s\n' 'import * as S from "@storage";' 'const s = S.open("sound.db");' \
  's.root = { list: [1, 2, 3] };' 's.close();' >make.mjs
expect "storage makes a database in a new file" 0 "" -- "$dev" script make.mjs
expect "db check of a sound database" 0 "sound.db: sound" -- "$dev" db check sound.db
for bytes in 50 92 1000 4095; do
  head -c $bytes sound.db >cut.db && cp cut.db cut.orig
  open_module cut.db
  expect "storage refuses a database cut at $bytes bytes" 0 "Error: not a database: cut.db" -- "$dev" script open.mjs
  unchanged "storage refuses a database cut at $bytes bytes" cut.db cut.orig
done

# A just-pushed element reads back after a commit, before anything else
# touched the array (element reads of a saved array load it again).
printf '%s\n' 'import * as S from "@storage";' 'const s = S.open("notes.db");' 's.root = { notes: [] };' \
  's.root.notes.push({ text: "first" });' 's.commit();' 'console.log("notes[0]: " + s.root.notes[0].text);' \
  's.root.notes.push("second");' 's.commit();' 'console.log("spread: " + [...s.root.notes].length + " " + s.root.notes[1]);' \
  's.close();' >notes.mjs
expect "an element reads after a commit" 0 "log: notes[0]: first
log: spread: 2 second" -- "$dev" script notes.mjs

# One committed-index entry pointing past the end of the file: the checker
# finds it, and after a crash (whose recovery takes that index) reading the
# record fails rather than giving an empty list.
list=$("$dev" db dump sound.db | sed -n 's/^record \([0-9]*\) (,.*array(3).*/\1/p')
python3 - "$list" <<'PY'
import struct, sys
record = int(sys.argv[1])
image = bytearray(open("sound.db", "rb").read())
current = struct.unpack_from("<I", image, 0)[0]
size, index = struct.unpack_from("<II", image, 12 + 40 * current)
struct.pack_into("<I", image, index + 4 * record, (size + 4096) & ~31)
open("damaged.db", "wb").write(image)
struct.pack_into("<I", image, 4, 1)  # dirty: a writer died
open("crashed.db", "wb").write(image)
PY
expect "db check reads the committed index" 1 "committed index entry $list" -- "$dev" db check damaged.db
printf '%s\n' 'import * as S from "@storage";' 'const s = S.open("crashed.db");' \
  'try { console.log("list " + JSON.stringify(s.root.list)); } catch (e) { console.log("read failed: " + e.message); }' \
  's.close();' >read.mjs
expect "a damaged record does not read as empty" 0 "read failed: stored object $list is damaged" -- "$dev" script read.mjs

# One byte changed in the top byte of a 64-bit key of an index page: the
# checker finds a page out of its parent's bounds, and a lookup sent the
# wrong way by that key reports the damage instead of answering undefined.
printf '%s\n' 'import * as S from "@storage";' 'const s = S.open("keys.db");' \
  'const byN = s.createIndex("long"); s.root = { byN };' \
  'for (let i = 0; i < 2000; ++i) byN.set(BigInt(i) * 1000n, { n: i });' 's.close();' >keys.mjs
expect "storage makes a two-level index" 0 "" -- "$dev" script keys.mjs
python3 - <<'PY'
import struct
image = bytearray(open("keys.db", "rb").read())
current = struct.unpack_from("<I", image, 0)[0]
size, index, _, _, _, used = struct.unpack_from("<6I", image, 12 + 40 * current)
entry = lambda i: struct.unpack_from("<I", image, index + 4 * i)[0]
for i in range(4099, used):
    e = entry(i)
    if e and not e & 5 and struct.unpack_from("<I", image, e & ~7)[0] == 2:
        root, height = struct.unpack_from("<II", image, (e & ~7) + 8)
assert height == 2
# The root's last separator made far larger: the keys of its last leaf now
# lie below the separator before them, and lookups of them are sent to the
# leaf before it.
page = entry(root) & ~7
n = struct.unpack_from("<I", image, page)[0]
image[page + 8 + 8 * (n - 1) + 7] ^= 0x10
open("keys-damaged.db", "wb").write(image)
open("root-page", "w").write(str(root))
PY
expect "db check finds a key out of its parent's bounds" 1 "keys lie outside their parent's (stored object" -- "$dev" db check keys-damaged.db
printf '%s\n' 'import * as S from "@storage";' 'const s = S.open("keys-damaged.db", false);' \
  'try { console.log("got " + JSON.stringify(s.root.byN.get(1999n * 1000n))); } catch (e) { console.log(String(e)); }' \
  's.close();' >lookup.mjs
expect "a lookup through a damaged page reports it" 0 "InternalError: stored object" -- "$dev" script lookup.mjs
expect "a lookup through a damaged page names it" 0 "is damaged" -- "$dev" script lookup.mjs

[ "$failures" -eq 0 ]
