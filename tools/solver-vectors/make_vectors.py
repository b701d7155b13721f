#!/usr/bin/python3
# Writes random linear systems solved by Debian's python3-kiwisolver (the
# oracle of our constraint solver) to tests/html/layout/solver_vectors.txt:
#
#   system VARIABLES
#   edit VAR STRENGTH
#   constraint OP STRENGTH CONSTANT COEF VAR [COEF VAR ...]   (OP: <= >= ==)
#   result ok | unsatisfiable | bad-strength        (one per edit / constraint)
#   values V0 V1 ...
#
# Strength 1001001000 is required. Run from the repository root:
#   /usr/bin/python3 tools/solver-vectors/make_vectors.py [COUNT] [SEED]
import random
import sys

import kiwisolver as kiwi

REQUIRED = 1001001000.0


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 52)
    out = []
    for _ in range(count):
        n = rng.randint(1, 6)
        names = [f"v{i}" for i in range(n)]
        variables = [kiwi.Variable(name) for name in names]
        solver = kiwi.Solver()
        out.append(f"system {n}")
        for _ in range(rng.randint(1, 10)):
            if rng.random() < 0.2:
                i = rng.randrange(n)
                strength = rng.choice([1.0, 0.5, 2.0, REQUIRED])
                out.append(f"edit {i} {strength!r}")
                try:
                    solver.addEditVariable(variables[i], strength)
                    out.append("result ok")
                except kiwi.BadRequiredStrength:
                    out.append("result bad-strength")
                except kiwi.DuplicateEditVariable:
                    out.pop()
                continue
            terms = []
            expr = 0
            for _ in range(rng.randint(1, 3)):
                i = rng.randrange(n)
                coef = float(rng.choice([1, 1, 2, -1, 0.5, 3]))
                terms.append((coef, i))
                expr = expr + coef * variables[i]
            constant = float(rng.randint(-50, 50))
            op = rng.choice(["<=", ">=", "=="])
            strength = rng.choice([REQUIRED, REQUIRED, 1.0, 0.9, 0.6, 2.5, 1000.0])
            expr = expr + constant
            if op == "<=":
                c = expr <= 0
            elif op == ">=":
                c = expr >= 0
            else:
                c = expr == 0
            c = c | strength
            out.append(f"constraint {op} {strength!r} {constant!r} " +
                       " ".join(f"{coef!r} {i}" for coef, i in terms))
            try:
                solver.addConstraint(c)
                out.append("result ok")
            except kiwi.UnsatisfiableConstraint:
                out.append("result unsatisfiable")
        solver.updateVariables()
        out.append("values " + " ".join(repr(v.value()) for v in variables))
    with open("tests/html/layout/solver_vectors.txt", "w") as f:
        f.write("\n".join(out) + "\n")


main()
