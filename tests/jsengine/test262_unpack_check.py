#!/usr/bin/env python3
"""The conformance runner unpacks only what a run asks for: the selected
files, folders whole, the harness and every fixture; a later run that needs
nothing new does not read the archive."""
import io
import os
import shutil
import sys
import tarfile

runner_dir, scratch = sys.argv[1], sys.argv[2]
sys.path.insert(0, runner_dir)
import run_test262  # noqa: E402

shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
archive = os.path.join(scratch, "suite.tar.gz")
members = ["LICENSE", "harness/assert.js", "test/x/one.js", "test/x/two.js", "test/y/three.js",
           "test/z/dep_FIXTURE.js", "test/w/sub/four.js", "test/w/five.js"]


def write_archive(path, names):
    with tarfile.open(path, "w:gz") as tar:
        for name in names:
            data = ("// " + name + "\n").encode()
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))


write_archive(archive, members)
root = os.path.join(scratch, "suite")
missing = os.path.join(scratch, "no-such-archive.tar.gz")
failures = []


def check(label, condition):
    if not condition:
        failures.append(label)


def present():
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            if not name.startswith(".unpacked-"):
                found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


check("a file selection unpacks", run_test262.unpack_suite(archive, root, ["x/one.js"]))
check("the file, the harness and every fixture, nothing else",
      present() == {"LICENSE", "harness/assert.js", "test/x/one.js", "test/z/dep_FIXTURE.js"})
check("what is there needs no archive", run_test262.unpack_suite(missing, root, ["x/one.js"]))
check("a missing folder needs the archive", not run_test262.unpack_suite(missing, root, ["w"]))
check("a folder selection unpacks", run_test262.unpack_suite(archive, root, ["w/"]))
check("the folder whole", {"test/w/sub/four.js", "test/w/five.js"} <= present() and "test/x/two.js" not in present())
check("a folder inside an unpacked one needs no archive", run_test262.unpack_suite(missing, root, ["w/sub", "w"]))
check("a new selection adds to what is there", run_test262.unpack_suite(archive, root, ["y/three.js", "x/one.js"]))
check("earlier selections stay", {"test/y/three.js", "test/w/five.js", "test/x/one.js"} <= present())

hostile = os.path.join(scratch, "hostile.tar.gz")
write_archive(hostile, ["harness/../../outside.js"])
try:
    run_test262.unpack_suite(hostile, os.path.join(scratch, "hostile"), ["x"])
    failures.append("a member outside the suite folder is refused")
except SystemExit:
    pass
check("nothing lands outside", not os.path.exists(os.path.join(scratch, "outside.js")))

for label in failures:
    print("FAILED:", label)
print("%d checks failed" % len(failures))
sys.exit(1 if failures else 0)
