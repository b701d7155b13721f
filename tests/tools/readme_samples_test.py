#!/usr/bin/env python3
"""Keeps the README's developer-tool examples true.

Usage: readme_samples_test.py VORLIX-DEV README SCRATCH-FOLDER

Two kinds of example are checked, both run from the README's folder:
- every line of a ```sh block that starts the tool by its path
  (build/release/tools/vorlix-dev/vorlix-dev ...) or through
  `./build.sh run ...`: it must run as written and exit 0; an argument naming
  a file under build/ is redirected into the scratch folder, so the check
  writes nothing into the tree;
- every sample session: a line "$ COMMAND" followed by the lines the README
  says it prints, up to the next "$ " line or the end of the block. COMMAND
  runs in bash with `vorlix-dev` standing for the tool, files under build/
  redirected as above; its output (standard
  output and error) must be those lines, where a line "..." stands for any
  number of lines and "..." inside a line for any text.
A sanitizer report in any output fails the check as well.
"""
import os
import re
import shlex
import subprocess
import sys

TOOL_PATH = "build/release/tools/vorlix-dev/vorlix-dev"
BUILD_RUN = "./build.sh run"
TIME_LIMIT = 120  # seconds per example: a sanitizer build on a loaded machine


def blocks(text):
    """Yields (first line number, kind, lines) of each fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^```(\w*)\s*$", lines[i])
        if not m:
            i += 1
            continue
        start, kind = i + 1, m.group(1)
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        i += 1
        yield start + 1, kind, body


def runnable(line):
    """The tool's arguments of a runnable example line, or None."""
    for prefix in (TOOL_PATH + " ", BUILD_RUN + " "):
        if line.startswith(prefix):
            # `./build.sh run` alone runs the installer demonstration, not the tool.
            return shlex.split(line[len(prefix):], comments=True) or None
    return None


def redirect(args, scratch):
    # Files the example writes under build/ land in the scratch folder.
    return [os.path.join(scratch, a[len("build/"):]) if a.startswith("build/") and not a.startswith("build/release/")
            else a for a in args]


def environment(dev):
    env = dict(os.environ)
    env.pop("DISPLAY", None)  # headless: the examples must not need an X server
    env["VORLIX_DEV"] = dev
    return env


def reported(output):
    return "runtime error" in output or "Sanitizer" in output


def line_matches(expected, actual):
    # "..." inside a line stands for any text (a path that depends on the clone's folder).
    pattern = ".*".join(re.escape(part) for part in expected.rstrip().split("..."))
    return re.fullmatch(pattern, actual.rstrip()) is not None


def matches(expected, actual):
    """True when the actual lines are the expected ones, a line "..." standing for any run of lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and line_matches(expected[0], actual[0]) and matches(expected[1:], actual[1:])


def main():
    dev, readme, scratch = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(scratch, exist_ok=True)
    top = os.path.dirname(readme)
    env = environment(dev)
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    failures = 0
    examples = 0
    for first, kind, body in blocks(text):
        # Sample sessions: "$ COMMAND" and the lines it prints.
        sessions = []
        for k, line in enumerate(body):
            if line.startswith("$ "):
                sessions.append([first + k, line[2:], []])
            elif sessions:
                sessions[-1][2].append(line)
        for where, command, expected in sessions:
            examples += 1
            # Files the session writes under build/ land in the scratch folder.
            command = re.sub(r"(?<=[\s>])build/(?!release/)", lambda _: scratch + "/", command)
            script = 'vorlix-dev() { "$VORLIX_DEV" "$@"; }\n' + command + "\n"
            run = subprocess.run(["bash", "-c", script], cwd=top, env=env, capture_output=True, text=True,
                                 timeout=TIME_LIMIT)
            printed = (run.stdout + run.stderr).rstrip("\n")
            actual = printed.split("\n") if printed else []
            while expected and not expected[-1].strip():
                expected.pop()
            if run.returncode != 0 or not matches(expected, actual) or reported(run.stdout + run.stderr):
                failures += 1
                print("FAIL README.md:%d: $ %s (exit %d)" % (where, command, run.returncode))
                print("  expected:\n    " + "\n    ".join(expected))
                print("  printed:\n    " + "\n    ".join(actual[:40]))
        if kind != "sh":
            continue
        for k, line in enumerate(body):
            args = runnable(line)
            if args is None:
                continue
            examples += 1
            run = subprocess.run([dev] + redirect(args, scratch), cwd=top, env=env, capture_output=True, text=True,
                                 timeout=TIME_LIMIT)
            if run.returncode != 0 or reported(run.stdout + run.stderr):
                failures += 1
                print("FAIL README.md:%d: %s (exit %d)" % (first + k, line, run.returncode))
                print("    " + "\n    ".join((run.stdout + run.stderr).split("\n")[:20]))
    print("%d README examples, %d failed" % (examples, failures))
    return 1 if failures or not examples else 0


if __name__ == "__main__":
    sys.exit(main())
