#!/usr/bin/env python3
"""Runs the CSS 2.1 test suite against Chromium's pictures of its pages.

Renders each page with `vorlix-dev render PAGE 800 600 OUT.png
--hide-scrollbars` (Chromium's pictures show no scrollbars) under the suite's
fontconfig file, compares the picture with Chromium's with
css21-compare (a page MATCHES when, at some uniform vertical shift of 0-8 px,
under 0.5 % of its pixels differ by more than 48 in a channel and no solid
differing region wider than 10 px remains after a 5x5 reduction), and prints
a verdict per page (match, differ, crash, timeout) and the totals by test
name prefix (the page's name without its last "-NNN" and leading dashes).

  run_css21.py --vorlix-dev build/release/tools/vorlix-dev/vorlix-dev -j 3
  run_css21.py --vorlix-dev ... border-style- margin-collapse-   (pages by name prefix)
  run_css21.py --vorlix-dev ... --keep /tmp/css21 outline-color-  (pictures and difference maps kept)
  run_css21.py --vorlix-dev ... --write-expected tools/css21/expected-failures.txt
  run_css21.py --vorlix-dev ... --sample 16 --expect-match        (the CI guard)

The suite comes from --data (default ../shared/data/css21 beside the clone):
a folder holding the archives, unpacked once into the build folder, or one
where they are unpacked already (css21/, css21-refs/, fonts/).

Exit status: 0; 1 when a page crashed or ran out of time, or, with
--expect-match, when a page not listed in the expected failures does not
match; 2 when the suite or a program is missing.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading

WIDTH, HEIGHT = 800, 600
ARCHIVES = ("css21-tests.tar.gz", "css21-fonts.tar.gz", "css21-chromium.tar")
UNPACKED = ("css21", "css21-refs", "fonts")
EXPECTED_FILE = os.path.join("tools", "css21", "expected-failures.txt")

# Sanitizer reports get exit codes of their own so that a sanitizer build's
# report is a crash, never a plain failure.
SANITIZER_ENV = {
    "ASAN_OPTIONS": "exitcode=86:detect_leaks=1",
    "UBSAN_OPTIONS": "halt_on_error=1:exitcode=87:print_stacktrace=1",
}

# Leaks of the system libraries, not ours: cairo keeps the variation data
# FreeType gives it for a variable font (the suite's Noto fonts are such),
# and the leak checker's stack of it ends inside FreeType.
LEAK_SUPPRESSIONS = "leak:libfreetype.so\nleak:libfontconfig.so\n"

# The fonts both engines see: the system's, the suite's own, and the generic
# families as the pictures were made with.
FONTCONFIG = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>{fonts}</dir>
  <cachedir>{cache}</cachedir>
  <alias binding="strong"><family>serif</family><prefer><family>Noto Serif</family></prefer></alias>
  <alias binding="strong"><family>sans-serif</family><prefer><family>Noto Sans</family></prefer></alias>
  <alias binding="strong"><family>cursive</family><prefer><family>Noto Sans</family></prefer></alias>
  <alias binding="strong"><family>fantasy</family><prefer><family>Noto Sans</family></prefer></alias>
  <alias binding="strong"><family>monospace</family><prefer><family>Noto Sans Mono</family></prefer></alias>
</fontconfig>
"""

NUMBERED = re.compile(r"-\d+[a-z]?$")


def test_name(page):
    """The page's test name: its file name without extension and leading dashes."""
    name = os.path.basename(page)
    name = name.rsplit(".", 1)[0]
    return name.lstrip("-")


def prefix_of(page):
    return NUMBERED.sub("", test_name(page))


def reference_of(refs, page):
    return os.path.join(refs, page.replace("/", "__") + ".png")


def unpack_suite(data, root):
    """The folder with css21/, css21-refs/ and fonts/: data itself when it
    holds them, else the archives of data unpacked into root (once). None
    when neither is there."""
    if all(os.path.isdir(os.path.join(data, name)) for name in UNPACKED):
        return data
    record = os.path.join(root, ".unpacked")
    if os.path.exists(record):
        return root
    if not all(os.path.exists(os.path.join(data, name)) for name in ARCHIVES):
        return None
    os.makedirs(root, exist_ok=True)
    real_root = os.path.realpath(root)
    for name in ARCHIVES:
        with tarfile.open(os.path.join(data, name)) as tar:
            members = []
            for member in tar.getmembers():
                if not (member.isfile() or member.isdir()):
                    continue
                # Refuse anything that would land outside the suite folder.
                target = os.path.realpath(os.path.join(root, member.name))
                if target != real_root and not target.startswith(real_root + os.sep):
                    raise SystemExit("refusing archive member " + member.name)
                members.append(member)
            tar.extractall(root, members=members)
    with open(record, "w", encoding="utf-8") as f:
        f.write("\n".join(ARCHIVES) + "\n")
    return root


def collect_pages(suite):
    """Every page of the suite that has a picture, as a path under css21/."""
    pages_root = os.path.join(suite, "css21")
    refs = os.path.join(suite, "css21-refs")
    pages = []
    for folder, _, names in os.walk(pages_root):
        for name in names:
            if not name.endswith((".htm", ".html", ".xht")):
                continue
            page = os.path.relpath(os.path.join(folder, name), pages_root).replace(os.sep, "/")
            if os.path.exists(reference_of(refs, page)):
                pages.append(page)
    return sorted(pages)


def read_expected(path):
    """Pages expected not to match: {page: reason}."""
    expected = {}
    if not path or not os.path.exists(path):
        return expected
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            page, _, reason = line.partition(" ")
            expected[page] = reason.strip() or "open"
    return expected


def first_message(text):
    for line in text.splitlines():
        if line.strip():
            return line.strip()[:200]
    return ""


def run_page(args, suite, env, scratch, page):
    """(verdict, details) of one page: match, differ, crash or timeout."""
    page_path = os.path.join(suite, "css21", page)
    reference = reference_of(os.path.join(suite, "css21-refs"), page)
    safe = page.replace("/", "__")
    keep = args.keep
    picture = os.path.join(keep or scratch, safe + ".png")
    try:
        try:
            # Chromium took its pictures without scrollbars: render alike.
            rendered = subprocess.run([args.vorlix_dev, "render", page_path, str(WIDTH), str(HEIGHT), picture,
                                       "--hide-scrollbars"], capture_output=True, timeout=args.timeout, env=env)
        except subprocess.TimeoutExpired:
            return "timeout", "no picture in %d s" % args.timeout
        stderr = rendered.stderr.decode("utf-8", "replace")
        status = rendered.returncode
        if status != 0 or "Sanitizer" in stderr or "runtime error:" in stderr:
            return "crash", "status %d: %s" % (status, first_message(stderr))
        command = [args.compare, picture, reference]
        if keep:
            command += ["--diff", os.path.join(keep, safe + ".diff.png")]
        compared = subprocess.run(command, capture_output=True, timeout=60)
        details = compared.stdout.decode("utf-8", "replace").strip()
        if compared.returncode == 0:
            return "match", details.partition(" ")[2]
        if compared.returncode == 1:
            return "differ", details.partition(" ")[2]
        message = first_message(compared.stderr.decode("utf-8", "replace"))
        # A damaged picture of Chromium's (the suite's data has one) cannot
        # match, but it is not a crash of the engine.
        if ("cannot decode " + reference) in message:
            return "differ", "Chromium's picture is unreadable: " + message
        return "crash", "comparison failed: " + message
    finally:
        if not keep and os.path.exists(picture):
            os.unlink(picture)


class Progress:
    """Shows how far a run is on standard error every few seconds (on a
    terminal one line rewritten in place, otherwise a line each time)."""

    INTERVAL = 3.0

    def __init__(self, total, out=None):
        self.out = out or sys.stderr
        self.total = total
        self.counts = {"match": 0, "differ": 0, "crash": 0, "timeout": 0}
        self.done = 0
        self.terminal = self.out.isatty()
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        self.ticker = threading.Thread(target=self._tick, daemon=True)

    def start(self):
        self.ticker.start()

    def _tick(self):
        while not self.stopped.wait(self.INTERVAL):
            self.show()

    def show(self, end=""):
        with self.lock:
            c = self.counts
            line = "%d of %d pages: %d match, %d differ, %d crash, %d timeout" % (
                self.done, self.total, c["match"], c["differ"], c["crash"], c["timeout"])
            self.out.write(("\r" + line + " " + end) if self.terminal else (line + "\n"))
            self.out.flush()

    def page_done(self, verdict):
        with self.lock:
            self.done += 1
            self.counts[verdict] += 1

    def finish(self):
        self.stopped.set()
        if self.ticker.is_alive():
            self.ticker.join()
        self.show("\n")


def write_expected(path, results, old):
    """Every page of the run that does not match, with its old reason or
    "open"; the pages the run left out keep their old entries."""
    lines = []
    for page in sorted(set(results) | set(old)):
        if page not in results:
            lines.append("%s %s\n" % (page, old[page]))
        elif results[page][0] != "match":
            lines.append("%s %s\n" % (page, old.get(page, "open")))
    header = ("# Pages of the CSS 2.1 suite that do not match Chromium's pictures, each with\n"
              "# its reason: a dialect rule of README's dialect list (with its page in\n"
              "# tools/layout-compare/dialect/), or \"open\" for a fault not mended yet.\n"
              "# Rewritten from a whole run with tools/css21/run_css21.py --write-expected;\n"
              "# reasons already given are kept.\n")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(header)
        f.writelines(lines)
    os.replace(tmp, path)


def main():
    source_dir = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vorlix-dev", required=True, help="the vorlix-dev program")
    parser.add_argument("--compare", help="the css21-compare program (default: beside vorlix-dev in its build)")
    parser.add_argument("--data", default=os.path.join(source_dir, "..", "shared", "data", "css21"),
                        help="the suite's archives, or a folder where they are unpacked")
    parser.add_argument("--suite-dir", help="where the archives are unpacked (default: <build>/css21)")
    parser.add_argument("-j", "--jobs", type=int, default=0, help="pages at a time (0: every core this process may use)")
    parser.add_argument("--timeout", type=int, default=10, help="seconds per page")
    parser.add_argument("--sample", type=int, default=1,
                        help="run every Nth page only (sorted order, taken before --expect-match leaves pages out)")
    parser.add_argument("--expected", default=os.path.join(source_dir, EXPECTED_FILE),
                        help="pages expected not to match, with their reasons")
    parser.add_argument("--expect-match", action="store_true",
                        help="run only pages not listed in the expected failures; fail unless each matches")
    parser.add_argument("--write-expected", help="write every page that does not match to this file")
    parser.add_argument("--files", help="run only the pages this file lists (paths under css21/, one a line)")
    parser.add_argument("--keep", help="keep each page's picture and difference map in this folder")
    parser.add_argument("--quiet", action="store_true", help="print only the verdicts of pages that do not match")
    parser.add_argument("prefixes", nargs="*", help="run only pages whose path or test name starts with one of these")
    args = parser.parse_args()

    args.vorlix_dev = os.path.abspath(args.vorlix_dev)
    build = os.path.dirname(os.path.dirname(os.path.dirname(args.vorlix_dev)))
    args.compare = os.path.abspath(args.compare or os.path.join(build, "tools", "css21", "css21-compare"))
    for program, target in ((args.vorlix_dev, "vorlix-dev"), (args.compare, "css21-compare")):
        if not os.access(program, os.X_OK):
            print("error: no %s at %s (build it first: cmake --build %s --target %s)"
                  % (target, program, os.path.relpath(build), target))
            return 2
    if args.jobs <= 0:
        args.jobs = len(os.sched_getaffinity(0))

    suite = unpack_suite(os.path.abspath(args.data), os.path.abspath(args.suite_dir or os.path.join(build, "css21")))
    if suite is None:
        print("error: no CSS 2.1 suite in %s. It ships in the project's shared folder (shared/data/css21 "
              "beside the clone): %s, or those unpacked (%s); name another copy with --data PATH."
              % (os.path.normpath(args.data), ", ".join(ARCHIVES), ", ".join(d + "/" for d in UNPACKED)))
        return 2

    expected = read_expected(args.expected)
    pages = collect_pages(suite)
    if args.prefixes:
        pages = [p for p in pages if any(p.startswith(x) or test_name(p).startswith(x) for x in args.prefixes)]
    if args.files:
        with open(args.files, encoding="utf-8") as f:
            listed = {line.split()[0] for line in f if line.strip() and not line.startswith("#")}
        pages = [p for p in pages if p in listed]
    # The sample is taken before the listed pages are left out, so that a
    # sample's pages stay the same whatever the list holds.
    pages = pages[::max(1, args.sample)]
    if args.expect_match:
        pages = [p for p in pages if p not in expected]
    if not pages:
        print("error: no page selected")
        return 2

    scratch = tempfile.mkdtemp(prefix="vorlix-css21-")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    env = dict(os.environ)
    for key, value in SANITIZER_ENV.items():
        env[key] = (env[key] + ":" + value) if env.get(key) else value
    config = os.path.join(scratch, "fonts.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(FONTCONFIG.format(fonts=os.path.join(os.path.abspath(suite), "fonts"),
                                  cache=os.path.join(scratch, "fontconfig")))
    env["FONTCONFIG_FILE"] = config
    suppressions = os.path.join(scratch, "leaks.supp")
    with open(suppressions, "w", encoding="utf-8") as f:
        f.write(LEAK_SUPPRESSIONS)
    env["LSAN_OPTIONS"] = ((env["LSAN_OPTIONS"] + ":") if env.get("LSAN_OPTIONS") else "") + "suppressions=" + suppressions

    results = {}
    try:
        # One run first builds the font cache the others then share.
        subprocess.run(["fc-match", "Ahem"], env=env, capture_output=True)
        progress = Progress(len(pages))
        progress.start()

        def work(page):
            verdict, details = run_page(args, suite, env, scratch, page)
            progress.page_done(verdict)
            return page, verdict, details

        # Verdicts print in page order as they come, so that an interrupted
        # run keeps what it did.
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for page, verdict, details in pool.map(work, pages):
                results[page] = (verdict, details)
                if not (args.quiet and verdict == "match"):
                    print("%-7s %s %s" % (verdict.upper(), page, details), flush=True)
        progress.finish()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    prefixes = {}
    for page in pages:
        row = prefixes.setdefault(prefix_of(page), {"match": 0, "differ": 0, "crash": 0, "timeout": 0})
        row[results[page][0]] += 1
    print()
    print("%-48s %6s %6s %6s %6s %7s %7s" % ("prefix", "pages", "match", "differ", "crash", "timeout", "match%"))
    total = {"match": 0, "differ": 0, "crash": 0, "timeout": 0}
    for prefix in sorted(prefixes):
        row = prefixes[prefix]
        count = sum(row.values())
        for key in total:
            total[key] += row[key]
        print("%-48s %6d %6d %6d %6d %7d %6.1f%%" % (prefix, count, row["match"], row["differ"], row["crash"],
                                                     row["timeout"], 100.0 * row["match"] / count))
    count = len(pages)
    print("%-48s %6d %6d %6d %6d %7d %6.1f%%" % ("total", count, total["match"], total["differ"], total["crash"],
                                                 total["timeout"], 100.0 * total["match"] / count))

    unexpected = [p for p in pages if results[p][0] != "match" and p not in expected]
    stale = [p for p in pages if results[p][0] == "match" and p in expected]
    if expected and not args.expect_match:
        print("not matching and not in the expected failures: %d; listed but matching now: %d"
              % (len(unexpected), len(stale)))
    if args.expect_match and unexpected:
        print("pages that stopped matching:")
        for page in unexpected:
            print("  %s %s %s" % (page, results[page][0], results[page][1]))
    if args.write_expected:
        write_expected(args.write_expected, results, expected)

    if total["crash"] or total["timeout"]:
        return 1
    if args.expect_match and unexpected:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
