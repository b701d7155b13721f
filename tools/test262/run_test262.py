#!/usr/bin/env python3
"""Runs the ECMAScript conformance suite (test262) with vjs-run.

Unpacks the tests it is asked for from the suite archive into the build
folder (each once), reads each test's front matter, runs it in the modes its
flags ask (sloppy, strict with "use strict" prepended, raw, module) with the
harness files it includes, and prints pass, fail, crash and time-out counts
per folder. Every run is compiled under the test's own path, so that its
imports and import() calls find the fixtures beside it. Tests needing a
feature the engine does not build are skipped and counted apart.

  run_test262.py --vjs-run build/asan/tools/vjs-run/vjs-run language/
  run_test262.py --vjs-run ... --failures language/statements/class
  run_test262.py --vjs-run ... --files tests/jsengine/test262_pinned.txt --expect-pass
  run_test262.py --vjs-run ... --sample 3 language/     (every third test: a quick estimate)

Exit status: 0, or 1 when --expect-pass is given and a run did not pass (or
nothing ran), when a run crashed, or when the suite archive is missing.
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

SUITE_VERSION = "be13516"

# Features the engine does not build, each with its reason: their tests are
# skipped and counted apart. Every entry is a feature the engine leaves out:
# Temporal, ShadowRealm, decorators, using declarations, atomics and sharing,
# tail calls, the document.all-like object and Intl, and proposals that came
# after ECMAScript 2025 (deferred and source-phase imports, text and byte
# imports, immutable buffers, upsert, the later iterator helpers, Promise
# dictionaries, JSON source text, legacy RegExp statics, the stack accessor,
# private fields on non-extensible objects).
SKIPPED_FEATURES = {
    "Temporal": "no Temporal built-in",
    "ShadowRealm": "no ShadowRealm built-in",
    "Atomics": "SharedArrayBuffer has no atomics and no sharing between runtimes",
    "Atomics.waitAsync": "no atomics",
    "Atomics.pause": "no atomics",
    "decorators": "no decorator syntax",
    "explicit-resource-management": "no using declarations or disposal",
    "source-phase-imports": "no source-phase imports",
    "source-phase-imports-module-source": "no source-phase imports",
    "import-defer": "no deferred imports",
    "export-defer": "no deferred exports",
    "import-text": "no text imports",
    "import-bytes": "no byte imports",
    "immutable-arraybuffer": "no immutable buffers",
    "upsert": "no Map/WeakMap getOrInsert",
    "iterator-chunking": "no iterator helpers of this kind",
    "iterator-includes": "no iterator helpers of this kind",
    "iterator-sequencing": "no Iterator.concat",
    "joint-iteration": "no Iterator.zip",
    "await-dictionary": "no Promise dictionary combinators",
    "Iterator.prototype.join": "no Iterator.prototype.join",
    "error-stack-accessor": "stack is an own data property of errors",
    "IsHTMLDDA": "no document.all-like object",
    "tail-call-optimization": "calls keep their frames",
    "nonextensible-applies-to-private": "private fields may be added to non-extensible objects",
    "Intl-enumeration": "no Intl",
    "intl-normative-optional": "no Intl",
    "json-parse-with-source": "JSON.parse revivers get no source text; no JSON.rawJSON",
    "legacy-regexp": "no RegExp.$1-$9, lastMatch or the other legacy static properties",
}

# Harness files that stand for a feature the engine leaves out: tests
# including one are skipped like a skipped feature.
SKIPPED_INCLUDES = {}

# Failures the engine shows on purpose, listed with their reasons in this
# file; the report counts them apart, never hides them.
DEVIATIONS_FILE = os.path.join("tests", "jsengine", "test262_deviations.txt")

# Sanitizer reports get exit codes of their own so that they never look like
# an uncaught exception (status 1).
SANITIZER_ENV = {
    "ASAN_OPTIONS": "exitcode=86:detect_leaks=1",
    "UBSAN_OPTIONS": "halt_on_error=1:exitcode=87:print_stacktrace=1",
}

FRONT_MATTER = re.compile(r"/\*---(.*?)---\*/", re.S)


def parse_list(text):
    """A YAML flow list "[a, b]" or the items of a block list."""
    text = text.strip()
    if text.startswith("["):
        return [item.strip() for item in text.strip("[]").split(",") if item.strip()]
    return [line.strip()[1:].strip() for line in text.splitlines() if line.strip().startswith("-")]


def parse_front_matter(source):
    """The keys the runner needs: includes, flags, features, negative."""
    meta = {"includes": [], "flags": [], "features": [], "negative": None}
    match = FRONT_MATTER.search(source)
    if not match:
        return meta
    lines = match.group(1).splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        key_match = re.match(r"^(\w+):(.*)$", line)
        i += 1
        if not key_match:
            continue
        key, rest = key_match.group(1), key_match.group(2)
        block = []
        while i < len(lines) and (lines[i].startswith(" ") or lines[i].startswith("\t") or not lines[i].strip()):
            block.append(lines[i])
            i += 1
        if key in ("includes", "flags", "features"):
            meta[key] = parse_list(rest if rest.strip() else "\n".join(block))
        elif key == "negative":
            negative = {}
            for entry in block:
                entry_match = re.match(r"^\s+(\w+):\s*(\S+)", entry)
                if entry_match:
                    negative[entry_match.group(1)] = entry_match.group(2)
            meta["negative"] = negative
    return meta


def unpack_suite(archive, root, selections):
    """Unpacks the selected tests (files, or folders whole) that are not there
    yet, with the harness and every fixture (tests import fixtures from other
    folders), so that a run of a few thousand files keeps only those on disk.
    The record beside them lists the folders unpacked whole. False when
    something is missing and the archive is not there."""
    record = os.path.join(root, ".unpacked-" + SUITE_VERSION)
    done = set()
    if os.path.exists(record):
        with open(record, encoding="utf-8") as f:
            done = {line.strip() for line in f if line.strip()}

    def under(path, folders):
        parts = path.split("/")
        return "." in folders or any("/".join(parts[:n]) in folders for n in range(1, len(parts) + 1))

    wanted = {os.path.normpath(s).strip("/") for s in selections}
    wanted = {s for s in wanted if not (os.path.isfile(os.path.join(root, "test", s)) or under(s, done))}
    if os.path.exists(record) and not wanted:
        return True
    if not os.path.exists(archive):
        return False

    os.makedirs(root, exist_ok=True)
    whole = set()
    with tarfile.open(archive) as tar:
        members = []
        for member in tar.getmembers():
            if not member.isfile():
                continue
            name = member.name
            if name.startswith("test/") and "_FIXTURE" not in name and not under(name[len("test/"):], wanted):
                continue
            # Refuse anything that would land outside the suite folder.
            target = os.path.realpath(os.path.join(root, name))
            if not target.startswith(os.path.realpath(root) + os.sep):
                raise SystemExit("refusing archive member " + name)
            members.append(member)
            folder = os.path.dirname(name[len("test/"):]) if name.startswith("test/") else ""
            while folder:
                if folder in wanted:
                    whole.add(folder)
                folder = os.path.dirname(folder)
        tar.extractall(root, members=members)
    with open(record, "w", encoding="utf-8") as f:
        f.writelines(line + "\n" for line in sorted(done | whole | (wanted & {"."})))
    return True


class Harness:
    def __init__(self, root):
        self.root = root
        self.cache = {}

    def text(self, name):
        if name not in self.cache:
            with open(os.path.join(self.root, "harness", name), encoding="utf-8") as f:
                self.cache[name] = f.read()
        return self.cache[name]


def first_message(text):
    for line in text.splitlines():
        if line.strip():
            return line.strip()[:200]
    return ""


def run_one(args, harness, test_root, path, mode, meta, source, scratch):
    """One run of a test: (outcome, message). Outcome: pass, fail, crash, timeout."""
    flags = meta["flags"]
    prelude = None
    if "raw" in flags:
        program = source
    else:
        parts = []
        if mode == "strict":
            parts.append('"use strict";\n')
        includes = ["assert.js", "sta.js"]
        if "async" in flags:
            includes.append("doneprintHandle.js")
        for name in includes + meta["includes"]:
            parts.append(harness.text(name))
            parts.append("\n")
        if mode == "module":
            # The harness is a global script run first: the modules the test
            # imports (other tests among them) see assert and its friends.
            prelude = "".join(parts)
            parts = []
        parts.append(source)
        program = "".join(parts)
    fd, file_name = tempfile.mkstemp(suffix=".js", dir=scratch)
    with os.fdopen(fd, "w", encoding="utf-8", errors="surrogatepass") as f:
        f.write(program)
    prelude_name = None
    if prelude is not None:
        fd, prelude_name = tempfile.mkstemp(suffix=".js", dir=scratch)
        with os.fdopen(fd, "w", encoding="utf-8", errors="surrogatepass") as f:
            f.write(prelude)
    env = dict(os.environ)
    for key, value in SANITIZER_ENV.items():
        env[key] = (env[key] + ":" + value) if env.get(key) else value
    command = [args.vjs_run, "--file-name", os.path.join(test_root, path)]
    if mode == "module":
        command.append("--module")
    if prelude_name:
        command += ["--prelude", prelude_name]
    command.append(file_name)
    try:
        completed = subprocess.run(command, capture_output=True, timeout=args.timeout, env=env)
    except subprocess.TimeoutExpired:
        return "timeout", "no result in %d s" % args.timeout
    finally:
        os.unlink(file_name)
        if prelude_name:
            os.unlink(prelude_name)
    status = completed.returncode
    stdout = completed.stdout.decode("utf-8", "replace")
    stderr = completed.stderr.decode("utf-8", "replace")
    if status < 0 or status in (86, 87) or "Sanitizer" in stderr or "runtime error:" in stderr:
        return "crash", "status %d: %s" % (status, first_message(stderr))
    if status not in (0, 1):
        return "crash", "status %d: %s" % (status, first_message(stderr))
    negative = meta["negative"]
    if negative:
        expected = negative.get("type", "")
        if status == 1 and re.search(r"^uncaught %s\b" % re.escape(expected), stderr, re.M):
            return "pass", ""
        if status == 0:
            return "fail", "expected %s (%s phase), completed" % (expected, negative.get("phase", "?"))
        return "fail", "expected %s: %s" % (expected, first_message(stderr))
    if status != 0:
        return "fail", first_message(stderr)
    if "async" in flags:
        if "Test262:AsyncTestFailure" in stdout:
            line = next(l for l in stdout.splitlines() if "Test262:AsyncTestFailure" in l)
            return "fail", line.strip()[:200]
        if "Test262:AsyncTestComplete" not in stdout:
            return "fail", "asynchronous test never completed"
    return "pass", ""


def modes_of(meta):
    flags = meta["flags"]
    if "module" in flags:
        return ["module"]
    if "raw" in flags or "noStrict" in flags:
        return ["sloppy"]
    if "onlyStrict" in flags:
        return ["strict"]
    return ["sloppy", "strict"]


def skip_reason(meta):
    for feature in meta["features"]:
        if feature in SKIPPED_FEATURES or feature.startswith("Intl."):
            return feature
    for name in meta["includes"]:
        if name in SKIPPED_INCLUDES:
            return name
    return None


def read_deviations(path):
    """Entries "<test path or folder prefix>  <reason>", one a line."""
    entries = []
    if not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            prefix, _, reason = line.partition(" ")
            entries.append((prefix, reason.strip()))
    return entries


def deviation_of(relative, deviations):
    for prefix, reason in deviations:
        if relative == prefix or relative.startswith(prefix.rstrip("/") + "/") or (
                prefix.endswith("*") and relative.startswith(prefix[:-1])):
            return prefix, reason
    return None


def collect(test_root, selections):
    files = []
    for selection in selections:
        path = os.path.join(test_root, selection)
        if os.path.isfile(path):
            files.append(os.path.normpath(selection))
            continue
        if not os.path.isdir(path):
            raise SystemExit("no such test or folder: " + selection)
        for folder, _, names in os.walk(path):
            for name in names:
                if name.endswith(".js") and "_FIXTURE" not in name:
                    files.append(os.path.relpath(os.path.join(folder, name), test_root))
    return sorted(set(files))


def folder_of(relative, depth):
    parts = relative.split(os.sep)[:-1]
    return "/".join(parts[:depth]) if parts else "."


class Progress:
    """Shows how far a long run is, on standard error, every few seconds:
    files done of all, runs passed and failed (on a terminal one line
    rewritten, otherwise a line each time), counted as each file finishes,
    whatever order the folders' counts come in. Without a terminal a line
    also closes each folder of the counts (the files run in sorted order,
    so a folder's files come together)."""

    INTERVAL = 3.0

    def __init__(self, total, out=None):
        self.out = out or sys.stderr
        self.total = total
        self.done = 0
        self.passed = 0
        self.failed = 0
        self.terminal = self.out.isatty()
        self.folder = None
        self.folder_counts = [0, 0, 0]  # files, runs passed, runs not passed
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
            line = "%d of %d files, %d runs passed, %d failed" % (self.done, self.total, self.passed, self.failed)
            self.out.write(("\r" + line + " " + end) if self.terminal else (line + "\n"))
            self.out.flush()

    def file_done(self, results):
        """Counts a finished file; called from the runs' threads."""
        passed = sum(1 for _, outcome, _ in results if outcome == "pass")
        with self.lock:
            self.done += 1
            self.passed += passed
            self.failed += len(results) - passed

    def add(self, folder, results):
        """Adds a file's results to its folder's, in sorted order."""
        if self.terminal:
            return
        if folder != self.folder:
            self.end_folder()
            self.folder = folder
        passed = sum(1 for _, outcome, _ in results if outcome == "pass")
        self.folder_counts[0] += 1
        self.folder_counts[1] += passed
        self.folder_counts[2] += len(results) - passed

    def end_folder(self):
        if self.folder is not None and self.folder_counts[0]:
            with self.lock:
                self.out.write("%s: %d files, %d runs passed, %d failed\n" %
                               (self.folder, self.folder_counts[0], self.folder_counts[1], self.folder_counts[2]))
                self.out.flush()
        self.folder_counts = [0, 0, 0]

    def finish(self):
        self.stopped.set()
        if self.ticker.is_alive():
            self.ticker.join()
        if not self.terminal:
            self.end_folder()
        if self.done:
            self.show("\n")


def main():
    source_dir = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vjs-run", required=True, help="the vjs-run program")
    parser.add_argument("--archive", default=os.path.join(source_dir, "..", "shared", "data",
                                                          "test262-%s.tar.gz" % SUITE_VERSION))
    parser.add_argument("--suite-dir", help="where the suite is unpacked (default: <build>/test262)")
    parser.add_argument("--files", help="a file listing tests (paths under test/), one a line")
    parser.add_argument("-j", "--jobs", type=int, default=3, help="parallel runs (0: every core this process may use)")
    parser.add_argument("--timeout", type=int, default=10, help="seconds per run")
    parser.add_argument("--depth", type=int, default=2, help="folder depth of the counts")
    parser.add_argument("--failures", action="store_true", help="list every run that did not pass")
    parser.add_argument("--write-passing", help="write the tests whose every run passed to this file")
    parser.add_argument("--expect-pass", action="store_true", help="fail unless every run passes")
    parser.add_argument("--sample", type=int, default=1, help="run every Nth test only (sorted order)")
    parser.add_argument("--deviations", default=os.path.join(source_dir, DEVIATIONS_FILE),
                        help="failures expected on purpose, reported apart")
    parser.add_argument("paths", nargs="*", help="tests or folders under test/ (e.g. language/)")
    args = parser.parse_args()
    args.vjs_run = os.path.abspath(args.vjs_run)
    if not os.access(args.vjs_run, os.X_OK):
        # vjs-run lives at BUILD/tools/vjs-run/vjs-run: name the build folder this run wants.
        build = os.path.dirname(os.path.dirname(os.path.dirname(args.vjs_run)))
        print("error: no vjs-run at %s (build it first: cmake --build %s --target vjs-run)"
              % (args.vjs_run, build if os.path.relpath(build).startswith("..") else os.path.relpath(build)))
        return 1
    if args.jobs <= 0:
        args.jobs = len(os.sched_getaffinity(0))

    suite = args.suite_dir or os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(args.vjs_run))),
                                           "test262")
    test_root = os.path.join(suite, "test")
    harness = Harness(suite)

    selections = list(args.paths)
    if args.files:
        with open(args.files, encoding="utf-8") as f:
            selections += [line.strip() for line in f if line.strip() and not line.startswith("#")]
    if not selections:
        selections = ["language"]
    if not unpack_suite(args.archive, suite, selections):
        print("error: the suite archive %s is missing. It ships in the project's shared folder "
              "(shared/data/ beside the clone, the folder CI lays next to it). It is the public "
              "ECMAScript conformance suite, test262, at commit %s, packed with test/, harness/, "
              "features.txt, INTERPRETING.md and LICENSE at its top (tar czf test262-%s.tar.gz test "
              "harness features.txt INTERPRETING.md LICENSE in a checkout of that commit); name "
              "another copy with "
              "--archive PATH." % (os.path.normpath(args.archive), SUITE_VERSION, SUITE_VERSION))
        return 1
    files = collect(test_root, selections)[::max(1, args.sample)]

    counts = {}
    skipped = {}
    failures = []
    test_outcomes = {}
    scratch = tempfile.mkdtemp(prefix="vjs-test262-")

    def work(relative):
        # newline="": CR and CRLF sources reach the engine as written.
        with open(os.path.join(test_root, relative), encoding="utf-8", errors="surrogateescape", newline="") as f:
            source = f.read()
        meta = parse_front_matter(source)
        reason = skip_reason(meta)
        if reason:
            progress.file_done([])
            return relative, reason, []
        results = []
        for mode in modes_of(meta):
            outcome, message = run_one(args, harness, test_root, relative, mode, meta, source, scratch)
            results.append((mode, outcome, message))
        progress.file_done(results)
        return relative, None, results

    # The scratch folder goes however the run ends (an interrupted run too).
    try:
        progress = Progress(len(files))
        progress.start()
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for relative, reason, results in pool.map(work, files):
                folder = folder_of(relative, args.depth)
                progress.add(folder, results)
                row = counts.setdefault(folder, {"pass": 0, "fail": 0, "crash": 0, "timeout": 0, "skip": 0})
                if reason:
                    row["skip"] += 1
                    skipped[reason] = skipped.get(reason, 0) + 1
                    continue
                for mode, outcome, message in results:
                    row[outcome] += 1
                    if outcome != "pass":
                        failures.append((relative, mode, outcome, message))
                test_outcomes[relative] = all(outcome == "pass" for _, outcome, _ in results)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    progress.finish()

    total = {"pass": 0, "fail": 0, "crash": 0, "timeout": 0, "skip": 0}
    print("%-48s %7s %7s %7s %7s %7s %7s" % ("folder", "pass", "fail", "crash", "timeout", "skipped", "pass%"))
    for folder in sorted(counts):
        row = counts[folder]
        for key in total:
            total[key] += row[key]
        runs = row["pass"] + row["fail"] + row["crash"] + row["timeout"]
        print("%-48s %7d %7d %7d %7d %7d %6.1f%%" % (folder, row["pass"], row["fail"], row["crash"], row["timeout"],
                                                      row["skip"], 100.0 * row["pass"] / runs if runs else 0.0))
    runs = total["pass"] + total["fail"] + total["crash"] + total["timeout"]
    print("%-48s %7d %7d %7d %7d %7d %6.1f%%" % ("total (runs; skipped counts tests)", total["pass"], total["fail"],
                                                  total["crash"], total["timeout"], total["skip"],
                                                  100.0 * total["pass"] / runs if runs else 0.0))
    if skipped:
        print("skipped: " + ", ".join("%s %d (%s)" % (k, v, SKIPPED_FEATURES.get(k, SKIPPED_INCLUDES.get(k, "no Intl")))
                                      for k, v in sorted(skipped.items())))
    deviations = read_deviations(args.deviations)
    if deviations and failures:
        groups = {}
        for relative, _, outcome, _ in failures:
            found = deviation_of(relative, deviations) if outcome == "fail" else None
            if found:
                groups[found] = groups.get(found, 0) + 1
        listed = sum(groups.values())
        print("failed runs listed as deviations: %d of %d" % (listed, len(failures)))
        for (prefix, reason), count in sorted(groups.items()):
            print("  %6d  %s  (%s)" % (count, prefix, reason))
    if args.failures:
        for relative, mode, outcome, message in sorted(failures):
            print("%s %s [%s] %s" % (outcome.upper(), relative, mode, message))
    else:
        for relative, mode, outcome, message in sorted(failures):
            if outcome == "crash":
                print("CRASH %s [%s] %s" % (relative, mode, message))
    if args.write_passing:
        with open(args.write_passing, "w", encoding="utf-8") as f:
            for relative in sorted(test_outcomes):
                if test_outcomes[relative]:
                    f.write(relative + "\n")
    if total["crash"]:
        return 1
    if args.expect_pass and (runs == 0 or runs != total["pass"]):
        if runs == 0:
            print("error: no test ran")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
