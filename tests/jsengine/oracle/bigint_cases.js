// Random BigInt operations printed one per line; the same file runs under
// vjs-run and under node, and the outputs must agree.
var out = typeof print === "function" ? print : console.log;
var seed = 12345;
function next() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed;
}
var hex = "0123456789abcdef";
function big(max_bits) {
  var digits = 1 + next() % (max_bits / 4);
  var text = "0x" + hex[1 + next() % 15];
  for (var i = 1; i < digits; i++) text += hex[next() % 16];
  var v = BigInt(text);
  return next() % 2 ? -v : v;
}
var sizes = [64, 200, 2000, 20000, 100000];
for (var round = 0; round < 120; round++) {
  var bits = sizes[round % 5 == 4 && round % 20 != 19 ? 2 : round % 5];
  var a = big(bits), b = big(round % 3 == 0 ? 64 : bits);
  if (b == 0n) b = 7n;
  var line = [a + b, a - b, a * b, a / b, a % b, a & b, a | b, a ^ b, ~a, -b,
              a << BigInt(next() % 300), a >> BigInt(next() % 300), a < b, a == b, a >= b,
              BigInt.asIntN(next() % 200, a), BigInt.asUintN(next() % 200, b)];
  var text = "";
  for (var i = 0; i < line.length; i++) text += line[i] + " ";
  var radix = 2 + next() % 35;
  text += a.toString(radix) + " " + (b ** BigInt(next() % 5)).toString(36);
  out(round + ": " + text);
}
