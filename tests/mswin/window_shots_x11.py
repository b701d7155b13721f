#!/usr/bin/env python3
"""window_shots_x11.py VORLIX-DEV XVFB-RUN PAGE STEPS SCRATCH [WINDOW-ARGUMENT...]

Plays input steps twice: headless and in real X11 windows under a virtual X
server. The logs must agree (but for the back-end's name), every screenshot
must have the headless one's size and nearly its pixels, and the shots taken
while a popup shows (named in POPUP_REGIONS) must differ from the first shot
(the bare page) where that popup is drawn, so a popup missing from both runs
fails too.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_rows  # noqa: E402

# Regions (left, top, right, bottom) in the window's picture where each
# shot's popup is drawn over the page.
POPUP_REGIONS = {
    "tooltip.png": (150, 50, 236, 64),
    "menu.png": (16, 82, 160, 108),
    "list.png": (15, 92, 44, 118),
    "menu-bar-open.png": (2, 22, 80, 62),
}
# Channel difference above which two pixels count as different, and the
# share of differing pixels allowed between the two runs.
TOLERANCE = 48
ALLOWED_SHARE = 0.01


def differing(first, second, region=None):
    """Pixels whose colour channels differ by more than TOLERANCE."""
    width, height, bpp, rows_a = first
    _, _, bpp_b, rows_b = second
    left, top, right, bottom = region or (0, 0, width, height)
    count = 0
    for y in range(top, min(bottom, height)):
        for x in range(left, min(right, width)):
            pa, pb = x * bpp, x * bpp_b
            if max(abs(rows_a[y][pa + k] - rows_b[y][pb + k]) for k in range(3)) > TOLERANCE:
                count += 1
    return count


def play(command, folder, steps, extra):
    os.makedirs(folder)
    run = subprocess.run(command + ["--steps", steps] + extra, cwd=folder, capture_output=True, text=True, timeout=300)
    if "ERROR: AddressSanitizer" in run.stderr or "runtime error" in run.stderr:
        sys.stderr.write(run.stderr)
        sys.exit(1)
    lines = [line for line in run.stdout.splitlines() if not line.startswith("back-end:")]
    return run.returncode, lines


def main():
    dev, xvfb_run, page, steps, scratch = (os.path.abspath(a) if k != 1 else a for k, a in enumerate(sys.argv[1:6]))
    extra = sys.argv[6:]
    shutil.rmtree(scratch, ignore_errors=True)
    # Headless means no display; xvfb-run sets its own.
    os.environ.pop("DISPLAY", None)
    code_h, log_h = play([dev, "window", page], os.path.join(scratch, "headless"), steps, extra)
    code_x, log_x = play([xvfb_run, "-a", dev, "window", page], os.path.join(scratch, "x11"), steps, extra)
    failures = []
    if code_h != 0 or code_x != 0:
        failures.append(f"exit codes: headless {code_h}, x11 {code_x}")
    if log_h != log_x:
        failures.append("the logs differ:\n" + "\n".join(log_h) + "\n----\n" + "\n".join(log_x))
    shots = [line.split()[2] for line in log_h if line.startswith("step screenshot ")]
    first = None
    for name in shots:
        paths = [os.path.join(scratch, run, name) for run in ("headless", "x11")]
        if not all(os.path.exists(p) for p in paths):
            failures.append(f"{name}: not written by both runs")
            continue
        headless, x11 = png_rows.read_colour_png(paths[0]), png_rows.read_colour_png(paths[1])
        if headless[:2] != x11[:2]:
            failures.append(f"{name}: size {x11[0]}x{x11[1]}, headless {headless[0]}x{headless[1]}")
            continue
        share = differing(headless, x11) / float(headless[0] * headless[1])
        if share > ALLOWED_SHARE:
            failures.append(f"{name}: {share:.2%} of the pixels differ from the headless shot")
        print(f"{name}: {x11[0]}x{x11[1]}, {share:.2%} differ from headless")
        first = first or x11
    for name, region in POPUP_REGIONS.items():
        if name not in shots:
            continue
        path = os.path.join(scratch, "x11", name)
        if not first or not os.path.exists(path) or differing(png_rows.read_colour_png(path), first, region) < 100:
            failures.append(f"{name}: no popup drawn in {region}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
