#!/usr/bin/env bash
# vorlix_dev_test.sh VORLIX-DEV SCRATCH-FOLDER
# Runs vorlix-dev commands on small inputs; any failed check, non-zero exit
# or sanitizer report fails the test.
set -u
dev=$1
scratch=$2
source "$(cd "$(dirname "$0")" && pwd)/expect.sh"
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1

# A small archive is still in the stream buffer when pack reads it back.
mkdir q && echo z >q/ok
expect "pack lists a small archive" 0 "1 items" -- "$dev" kar pack q q.kar
expect "the packed archive reads back" 0 "z" -- "$dev" kar cat q.kar ok

# Pages and texts whose output is empty write nothing rather than a null buffer.
: >empty.htm
expect "html of an empty page" 0 "0 diagnostic(s)" -- "$dev" html empty.htm
: >empty.txt
expect "convert an empty text" 0 "0 bytes of utf-8" -- "$dev" text convert windows-1252 utf-8 empty.txt out.txt

# A thousand equal list items resolve to one shared record.
{ printf '<ul>'; for i in $(seq 1000); do printf '<li>item</li>'; done; printf '</ul>'; } >list.htm
expect "styles shares equal list items" 0 "1002 element(s), 3 distinct record(s)" -- "$dev" styles list.htm

# The window demonstration is reachable from the tool and runs headless to its close.
expect "win-demo headless" 0 "closed: yes" -- env -u DISPLAY VORLIX_WINDOW_BACKEND=null "$dev" win-demo --screenshot demo.png

# The accessibility view of an installer-like form: labelledby texts joined
# by one blank, hidden inputs, live regions.
form="$(cd "$(dirname "$0")" && pwd)/../data/a11y/installer.htm"
expect "a11y joins labelledby texts" 0 'form type=0 name="Install Example Suite Step 2 of 3: choose where to install." description="You need 120 MB of free space."' -- "$dev" a11y "$form"
expect "a11y skips missing ids" 0 'input#shortcut type=0 name="Create a desktop shortcut"' -- "$dev" a11y "$form"
expect "a11y hidden input and live regions" 0 'input type=34 live=off' -- "$dev" a11y "$form"
expect "a11y live setting" 0 'div#progress type=0 live=polite' -- "$dev" a11y "$form"
expect "a11y of a missing file" 1 "cannot read" -- "$dev" a11y missing.htm
# Vector images, shell icons and cursors.
expect "path-image spans its box" 0 "bounds 0,0 - 30,20" -- "$dev" path-image 'M 0 0 L 1* 0 L (1* - 2) 1* Z' 30 20
expect "path-image of fixed data" 0 "intrinsic size 10 x 20" -- "$dev" path-image 'M0 0 L10 0 L10 20 Z' 50 50
expect "file-icon of an extension" 0 "32 x 32" -- "$dev" file-icon .txt 0 icon.png
expect "cursor from an image" 0 "hot spot 0,0" -- "$dev" cursor icon.png
expect "cursor of text" 1 "not a cursor" -- "$dev" cursor empty.txt
# An SVG file is sized by its width and height; the viewBox gives the size only when they are missing.
printf '%s' '<svg viewBox="0 0 20 10" width="4" height="4"><rect width="20" height="10" fill="red"/></svg>' >box.svg
expect "image of an SVG drawing" 0 "SVG, 4 x 4 -> box.png" -- "$dev" image box.svg box.png
expect "svg prints its viewport" 0 "viewBox 0 0 20 10 preserve 0x24" -- "$dev" svg box.svg

# Carets under points and page ranges of a paragraph of five 10 px lines
# and a block that asks for a page break before it.
printf '%s' '<html><body style="margin:0"><p style="margin:0;width:50px;font-size:10px">aa bb cc dd ee ff gg hh ii jj</p>' \
  '<div style="height:20px;page-break-before:always"></div></body></html>' >lines.htm
expect "caret before a character" 0 'position: text in p "aa bb cc dd ee ff gg..." position 1' -- "$dev" caret lines.htm 400 13 5
expect "caret rectangle on the second line" 0 "caret: 20,10 1x10" -- "$dev" caret lines.htm 400 22 13
expect "caret off the page" 0 "no position at 500,500" -- "$dev" caret lines.htm 400 500 500
expect "caret names the element under the point" 0 "element: p" -- "$dev" caret lines.htm 400 13 5
# Pages are laid out as printing does, with real fonts: three 12 px lines.
expect "pages end between lines" 0 "page 2: 24 - 36" -- "$dev" pages lines.htm 400 25
expect "a page break before the block" 0 "page 3: 36 - 61" -- "$dev" pages lines.htm 400 25
expect "pages need a height" 2 "usage" -- "$dev" pages lines.htm 400 0

# Boxes inside text lines are listed after the box tree, in its format.
printf '%s' '<html><body style="margin:0"><div style="width:100px"><span style="display:inline-block;width:60px;height:20px"></span>' \
  '<span id=second style="display:inline-block;width:60px;height:10px"></span></div></body></html>' >inline.htm
expect "layout lists inline-blocks on their lines" 0 "span#second block (0,20 60x10)" -- "$dev" layout inline.htm 400

# A file base without slashes keeps its folder.
expect "url of a slashless file base" 0 "local path   /srv/site/a.png" -- "$dev" url file:/srv/site/p.htm a.png

# Fields without a text form of their own are printed too.
expect "css-value prints draggable" 0 "field draggable only-copy" -- "$dev" css-value draggable only-copy
expect "css-value prints drop" 0 "field drop append" -- "$dev" css-value drop append
expect "css-value prints filter" 0 "field filter [blur(2px)]" -- "$dev" css-value filter 'blur(2px)'
expect "css-value prints font-variant-caps" 0 "field font-variant-caps small-caps" -- "$dev" css-value font-variant-caps small-caps
expect "css-value prints one popup-position" 0 "field popup-position bottom-left" -- "$dev" css-value popup-position bottom-left
expect "css-value prints the mapping word" 0 "field mapping 460175067" -- "$dev" css-value mapping left-to-right

# A terminal shows a command's output (run on a pseudo-terminal) with marks.
expect "term lists rows and marks" 0 "[0,3) bold red" -- "$dev" term --size 5x20 -- printf '\033[1;31mabc\033[0m def'
expect "term refuses a missing command" 2 "usage" -- "$dev" term --size 5x20

# A clip made here plays through a video element: its events and frame
# checksums match the golden.
golden="$(cd "$(dirname "$0")" && pwd)/../data/video/testsrc_clip.txt"
if gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,format=I420,width=64,height=48,framerate=10/1 ! \
    theoraenc ! oggmux ! filesink location=clip.ogv; then
  if ! "$dev" video clip.ogv 2>&1 | diff -u "$golden" - ; then
    echo "FAIL: video clip events and frames differ from the golden"
    failures=$((failures + 1))
  fi
else
  echo "FAIL: gst-launch-1.0 cannot make the test clip"
  failures=$((failures + 1))
fi

# A view dropped while it holds sub-documents: an SVG image, a frame with
# one of its own, and a select's open popup showing one. Each goes with the
# view and nothing they unload reaches a destroyed part of it (one run in
# two failed here before), so every command runs the page three times.
printf '%s' '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>' >dot.svg
printf '%s' '<p>framed <img src="dot.svg"></p>' >framed.htm
printf '%s' '<html><body style="margin:0"><select style="width:100px;height:20px"><option>one <img src="dot.svg">' \
  '</option><option>two</option></select><img src="dot.svg">' \
  '<frame src="framed.htm" style="width:100px;height:50px"></frame></body></html>' >subdocs.htm
printf 'down 20 10\nup 20 10\n' >open-select.script
for run in 1 2 3; do
  expect "layout drops SVG images and a frame, run $run" 0 "text block" -- "$dev" layout subdocs.htm 400
  expect "pages drops SVG images and a frame, run $run" 0 "page 1" -- "$dev" pages subdocs.htm 400 100
  expect "events drops an open popup, run $run" 0 "popupready" -- "$dev" events subdocs.htm 400 open-select.script
done

[ "$failures" -eq 0 ]
