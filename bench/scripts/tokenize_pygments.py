# Lexes a file with pygments' JavaScript or CSS lexer and prints the
# milliseconds of one pass (the mean of three), counted tokens to stderr.
import sys
import time

from pygments.lexers import CssLexer, JavascriptLexer

path, kind = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
lexer = CssLexer() if kind == "css" else JavascriptLexer()
passes = 3
start = time.perf_counter()
for _ in range(passes):
    count = sum(1 for _ in lexer.get_tokens_unprocessed(text))
elapsed = (time.perf_counter() - start) * 1000 / passes
print(f"{elapsed:.3f}")
print(count, file=sys.stderr)
