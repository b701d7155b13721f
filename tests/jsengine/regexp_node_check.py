#!/usr/bin/env python3
"""Differential check of regular expressions against node (outside the tree).

Usage: regexp_node_check.py VJS_RUN [SEED COUNT]

Generates random patterns (groups, look-arounds, named groups, back
references, classes, every quantifier form), flags and short subjects, runs
the same exec loop through vjs-run and node, and compares the printed results
line by line. No \\p escapes: node's Unicode is newer than the engine's. A
pattern naming two groups alike that node refuses is not judged: an older
node does not take a name shared by groups in different alternatives. Exits
77 (skipped) with "SKIPPED" when node is missing; 1 on any difference.
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

ATOMS = ['a', 'b', 'c', '.', '\\d', '\\w', '\\s', '\\b', '\\B', '^', '$', '[ab]', '[^a]', '[a-c]', '\\1', '\\2',
         '(?:a|b)', '\\n', 'A', 'B', '\\u0041', '[\\s\\S]', '\\x61', '\\k<n>', '\u00e9', '\u00c9']
QUANTIFIERS = ['*', '+', '?', '{2}', '{1,3}', '{0,}', '*?', '+?', '??', '{1,2}?']
FLAGS = ['', 'i', 'm', 's', 'g', 'y', 'u', 'iu', 'gm']
SUBJECT_CHARS = 'aabbc A\n\u00e9\u00c91_'

RUNNER = '''
function esc(t) { var r = ""; for (var k = 0; k < t.length; k++) r += t[k] === "\\n" ? "\\\\n" : t[k]; return r; }
function show(m) {
  if (m === null) return "null";
  var s = m.index + ":";
  for (var i = 0; i < m.length; i++) s += m[i] === void 0 ? "U" : "[" + esc(m[i]) + "]";
  return s;
}
var out = typeof console !== "undefined" ? function (x) { console.log(x); } : print;
for (var i = 0; i < cases.length; i++) {
  var c = cases[i], line;
  try {
    var r = new RegExp(c[0], c[1]);
    r.lastIndex = c[3];
    line = show(r.exec(c[2])) + " " + r.lastIndex;
  } catch (e) {
    line = "error " + e.name;
  }
  out(i + " " + line);
}
'''


def pattern(rng, depth=0):
    def atom():
        if depth < 3 and rng.random() < 0.25:
            opener = rng.choice(['(', '(?:', '(?=', '(?!', '(?<=', '(?<!', '(?<n>'])
            return opener + pattern(rng, depth + 1) + ')'
        return rng.choice(ATOMS)

    def term():
        a = atom()
        return a + rng.choice(QUANTIFIERS) if rng.random() < 0.4 else a

    return '|'.join(''.join(term() for _ in range(rng.randint(1, 4))) for _ in range(rng.randint(1, 2)))


def main():
    vjs_run = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    if not shutil.which('node'):
        print('SKIPPED: node is not installed')
        return 77
    rng = random.Random(seed)
    cases = [(pattern(rng), rng.choice(FLAGS),
              ''.join(rng.choice(SUBJECT_CHARS) for _ in range(rng.randint(0, 10))), rng.randint(0, 3))
             for _ in range(count)]
    # The script lives in a folder of its own (under TMPDIR), removed with it.
    with tempfile.TemporaryDirectory(prefix='vorlix-regexp-') as folder:
        script = os.path.join(folder, 'cases.js')
        with open(script, 'w', encoding='utf-8') as f:
            f.write('var cases = ' + json.dumps(cases) + ';\n' + RUNNER)
        expected = subprocess.run(['node', script], capture_output=True, timeout=600).stdout.decode().splitlines()
        got = subprocess.run([vjs_run, script], capture_output=True, timeout=600)
    lines = got.stdout.decode(errors='replace').splitlines()
    differences = 0
    unjudged = 0
    for i, want in enumerate(expected):
        have = lines[i] if i < len(lines) else '<missing>'
        # A name may name several groups in different alternatives; a node
        # older than that refuses such a pattern, which proves nothing.
        if have != want and want.endswith('error SyntaxError') and cases[i][0].count('(?<n>') > 1:
            unjudged += 1
            continue
        if have != want:
            differences += 1
            if differences <= 20:
                print(f'DIFF {json.dumps(cases[i])}\n  node: {want}\n  ours: {have}')
    if got.returncode != 0:
        print(f'vjs-run exited with {got.returncode}: {got.stderr.decode(errors="replace")[-500:]}')
        differences += 1
    print(f'regexp node check: {count} cases, {differences} differences, {unjudged} with a shared name unjudged')
    return 1 if differences else 0


if __name__ == '__main__':
    sys.exit(main())
