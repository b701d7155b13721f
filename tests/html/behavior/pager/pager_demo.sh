#!/bin/bash
# Shows tests/data/pager/lines.htm in a 2 x 2 pager through `vorlix-dev
# pager` and prints it to the PDF printer: the listing (printer, content
# box, page ranges, page boxes) is compared with pager-2x2.txt, the
# preview is pictured, and the printed file must hold as many pages as the
# pager listed and as `vorlix-dev pages` predicts for the content box.
# Then a page list that ends at an invalid entry prints only the pages
# before it.
# VORLIX_UPDATE_GOLDEN=1 rewrites the expectation.
set -u
tool="$1"
dir="$(cd "$2" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
actual="$("$tool" pager "$dir/lines.htm" "$out/lines.pdf" --grid 2x2 --preview "$out/preview.png" 2>/dev/null |
  grep -v ': printed$')"
[ -s "$out/preview.png" ] || { echo "FAILED: no preview picture"; exit 1; }
if [ -n "${VORLIX_UPDATE_GOLDEN:-}" ]; then
  printf '%s\n' "$actual" > "$dir/pager-2x2.txt"
else
  diff -u "$dir/pager-2x2.txt" <(printf '%s\n' "$actual") || { echo "FAILED: pager-2x2.txt"; exit 1; }
fi
listed="$(printf '%s\n' "$actual" | sed -n 's/^pages: //p')"
printed="$(pdfinfo "$out/lines.pdf" | sed -n 's/^Pages: *//p')"
box="$(printf '%s\n' "$actual" | sed -n 's/^content box: \([0-9]*\)x\([0-9]*\) px$/\1 \2/p')"
predicted="$("$tool" pages "$dir/lines.htm" $box 2>/dev/null | sed -n 's/ page(s)$//p')"
echo "listed $listed, printed $printed, predicted $predicted"
[ "$listed" = "$printed" ] && [ "$printed" = "$predicted" ] || { echo "FAILED: page counts differ"; exit 1; }
"$tool" pager "$dir/lines.htm" "$out/some.pdf" --pages 3,1,99,2 > /dev/null 2>&1
some="$(pdfinfo "$out/some.pdf" | sed -n 's/^Pages: *//p')"
[ "$some" = "2" ] || { echo "FAILED: the list 3,1,99,2 printed $some page(s), not 2"; exit 1; }
echo "ok"
