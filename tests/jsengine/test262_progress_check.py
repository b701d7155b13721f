#!/usr/bin/env python3
"""The conformance runner shows its progress by files every few seconds,
also inside one folder of the counts and while a slow file holds back the
ones after it, and ends with the whole count."""
import io
import os
import re
import shutil
import stat
import sys
import tarfile

runner_dir, scratch = sys.argv[1], sys.argv[2]
sys.path.insert(0, runner_dir)
import run_test262  # noqa: E402

shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
archive = os.path.join(scratch, "suite.tar.gz")
with tarfile.open(archive, "w:gz") as tar:
    for name in ["harness/assert.js", "harness/sta.js"] + ["test/one/t%d.js" % i for i in range(4)]:
        data = b"// " + name.encode() + b"\n"
        info = tarfile.TarInfo(name)
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
# A runner that takes its time: one run of the first file is as slow as
# the others together.
fake = os.path.join(scratch, "vjs-run")
with open(fake, "w") as f:
    f.write('#!/bin/sh\ncase "$*" in *t0.js*) sleep 1.2 ;; *) sleep 0.2 ;; esac\nexit 0\n')
os.chmod(fake, os.stat(fake).st_mode | stat.S_IXUSR)

run_test262.Progress.INTERVAL = 0.25
captured_err, captured_out = io.StringIO(), io.StringIO()
sys.stderr, sys.stdout = captured_err, captured_out
sys.argv = ["run_test262.py", "--vjs-run", fake, "--archive", archive, "--suite-dir", os.path.join(scratch, "suite"),
            "-j", "2", "one/"]
status = run_test262.main()
sys.stderr, sys.stdout = sys.__stderr__, sys.__stdout__
lines = captured_err.getvalue().splitlines()
progress = [line for line in lines if re.match(r"^\d of 4 files, \d+ runs passed, 0 failed$", line)]
failures = []
if status != 0:
    failures.append("the run failed (%d)" % status)
# The slow file's two runs take 2.4 s: several lines come before any
# folder is done.
if len(progress) < 4:
    failures.append("%d progress lines" % len(progress))
if not progress or progress[-1] != "4 of 4 files, 8 runs passed, 0 failed":
    failures.append("no final count")
if "one: 4 files, 8 runs passed, 0 failed" not in lines:
    failures.append("no folder line")
print("\n".join(lines))
for failure in failures:
    print("FAILED:", failure)
shutil.rmtree(scratch, ignore_errors=True)
sys.exit(1 if failures else 0)
