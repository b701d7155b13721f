#!/bin/bash
# Prints a long page through `vorlix-dev print` on both graphics back-ends
# and reads the PDFs back with poppler: each has as many pages as
# `vorlix-dev pages` lists for the printable area, every page is the A4
# paper, the numbered paragraphs come once each and in order, the box
# fixed to the view is on every page, and an absolute box placed far below
# its relatively positioned block is on the one page where it falls.
set -u
tool="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

{
  printf '%s\n' '<html><head><style>body { font: 20px "DejaVu Sans" } p { margin: 0 0 6px }</style></head><body>'
  printf '%s\n' '<div style="position: fixed; top: 0; right: 0">Heading</div>'
  printf '%s\n' '<div style="position: relative"><p>Line 1</p><div style="position: absolute; top: 1500px; left: 300px">Far</div></div>'
  for i in $(seq 2 150); do printf '<p>Line %d</p>\n' "$i"; done
  printf '%s\n' '</body></html>'
} > "$out/long.htm"

# The PDF printer's A4 printable area at 96 pixels per inch.
area="745 1074"
for gfx in d2d gdi; do
  "$tool" print "$out/long.htm" "$out/$gfx.pdf" --gfx=$gfx > /dev/null 2>&1 || fail "$gfx: print"
  printed="$(pdfinfo "$out/$gfx.pdf" | sed -n 's/^Pages: *//p')"
  size="$(pdfinfo "$out/$gfx.pdf" | sed -n 's/^Page size: *//p')"
  listing="$("$tool" pages "$out/long.htm" $area --gfx=$gfx 2>/dev/null)"
  predicted="$(printf '%s\n' "$listing" | sed -n 's/ page(s)$//p')"
  echo "$gfx: printed $printed, predicted $predicted, $size"
  [ "$printed" = "$predicted" ] || fail "$gfx: page counts differ"
  [ "$printed" -ge 3 ] || fail "$gfx: $printed page(s) for 150 paragraphs"
  [ "$size" = "595.32 x 841.92 pts (A4)" ] || fail "$gfx: page size $size"
  # The absolute box stands at 1500 px below its block, which starts at
  # the body's 8 px margin.
  far_page="$(printf '%s\n' "$listing" |
    awk -v y=1508 '/^page /{ if ($3 + 0 <= y && y < $5 + 0) print substr($2, 1, length($2) - 1) }')"
  next=1
  for page in $(seq 1 "$printed"); do
    text="$(pdftotext -f "$page" -l "$page" "$out/$gfx.pdf" -)"
    grep -qx 'Heading' <<<"$text" || fail "$gfx: no fixed heading on page $page"
    far="$(grep -cx 'Far' <<<"$text")"
    if [ "$page" = "$far_page" ]; then [ "$far" = 1 ] || fail "$gfx: the absolute box is not on page $page"
    else [ "$far" = 0 ] || fail "$gfx: the absolute box is on page $page, not $far_page"; fi
    for n in $(sed -n 's/^Line \([0-9]*\)$/\1/p' <<<"$text"); do
      [ "$n" = "$next" ] || fail "$gfx: page $page has line $n where $next comes next"
      next=$((next + 1))
    done
  done
  [ "$next" = 151 ] || fail "$gfx: $((next - 1)) of 150 lines printed"
done
echo "ok"
