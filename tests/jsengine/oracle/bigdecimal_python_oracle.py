#!/usr/bin/env python3
"""BigDecimal arithmetic and rounding in every mode against Python's decimal
module: random operands, one script run through vjs-run, results compared
by value."""
import decimal
import os
import random
import subprocess
import sys
import tempfile

MODES = {
    "half-even": decimal.ROUND_HALF_EVEN,
    "half-up": decimal.ROUND_HALF_UP,
    "floor": decimal.ROUND_FLOOR,
    "ceiling": decimal.ROUND_CEILING,
    "down": decimal.ROUND_DOWN,
    "up": decimal.ROUND_UP,
}


def random_decimal(rng):
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 40))).lstrip("0") or "0"
    value = decimal.Decimal(digits).scaleb(rng.randint(-30, 10))
    return -value if rng.random() < 0.5 else value


def main():
    vjs_run = sys.argv[1]
    rng = random.Random(2024)
    exact = decimal.Context(prec=2000, rounding=decimal.ROUND_HALF_EVEN)
    lines, expected = [], []
    for i in range(600):
        a, b = random_decimal(rng), random_decimal(rng)
        if b == 0:
            b = decimal.Decimal(7)
        op = rng.choice(["add", "sub", "mul", "div", "sqrt", "round"])
        name = rng.choice(list(MODES)) if op != "sqrt" else "half-even"
        if op == "sqrt":
            a = abs(a)
        use_fraction = op in ("add", "sub", "mul", "round") and rng.random() < 0.4
        digits = rng.randint(0, 25) if use_fraction else rng.randint(1, 40)
        key = "maximumFractionDigits" if use_fraction else "maximumSignificantDigits"
        rounding = "{roundingMode: '%s', %s: %d}" % (name, key, digits)
        if op in ("sqrt", "round"):
            lines.append("print(BigDecimal.%s(BigDecimal('%s'), %s));" % (op, a, rounding))
        else:
            lines.append("print(BigDecimal.%s(BigDecimal('%s'), BigDecimal('%s'), %s));" % (op, a, b, rounding))
        if use_fraction:
            value = {"add": exact.add, "sub": exact.subtract, "mul": exact.multiply}.get(op, lambda x, y: x)(a, b)
            result = value.quantize(decimal.Decimal(1).scaleb(-digits), rounding=MODES[name], context=exact)
        else:
            ctx = decimal.Context(prec=digits, rounding=MODES[name], Emax=10**6, Emin=-10**6)
            if op == "sqrt":
                result = ctx.sqrt(a)
            elif op == "round":
                result = ctx.plus(a)
            else:
                result = {"add": ctx.add, "sub": ctx.subtract, "mul": ctx.multiply, "div": ctx.divide}[op](a, b)
        expected.append((lines[-1], result))
    # The script lives in a folder of its own (under TMPDIR), removed with it.
    with tempfile.TemporaryDirectory(prefix="vorlix-bigdecimal-") as folder:
        script = os.path.join(folder, "cases.js")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n")
        run = subprocess.run([vjs_run, script], capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stderr)
        return 1
    got = run.stdout.splitlines()
    failures = 0
    for (line, want), text in zip(expected, got):
        if decimal.Decimal(text) != want:
            failures += 1
            if failures <= 10:
                print("differs:", line, "ours", text, "python", want)
    if len(got) != len(expected):
        print("line count", len(got), "expected", len(expected))
        return 1
    print("%d BigDecimal results, %d differ" % (len(expected), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
