// Big numbers end to end: BigInt, BigFloat, BigDecimal and operator sets.
var f = 1n;
for (var i = 2n; i <= 1000n; i++) f *= i;
print("1000! =", f);
print("2^521 - 1 =", (2n ** 521n - 1n).toString(16));
var n = 10n ** 999n + 123456789n;
var r = BigInt.sqrtrem(n);
print("sqrtrem:", r[0], r[1]);
print("pi (1000 bits):", BigFloatEnv.setPrec(function () { return BigFloat.PI.toString(); }, 1000));
BigFloatEnv.setPrec(function () {
  print("exp(1) =", BigFloat.exp(1).toString());
  print("log(10) =", BigFloat.log(10).toString());
  print("sin(1) =", BigFloat.sin(1).toString());
}, 200);
print("0.1m + 0.2m =", 0.1m + 0.2m);
print("1/3 (5 digits):", BigDecimal.div(1m, 3m, {roundingMode: "half-even", maximumSignificantDigits: 5}));
print("2/3 (2 places, floor):", BigDecimal.div(2m, 3m, {roundingMode: "floor", maximumFractionDigits: 2}));
print("sum:", BigDecimal.add(1234.5678m, 0.0001m), BigDecimal.round(2.675m, {roundingMode: "half-up", maximumFractionDigits: 2}));
class Vector extends Operators({
  "+": function (a, b) { return new Vector(a.x + b.x, a.y + b.y); },
  "*": function (a, b) { return new Vector(a.x * b.x, a.y * b.y); },
}) {
  constructor(x, y) { super(); this.x = x; this.y = y; }
  toString() { return "Vector(" + this.x + ", " + this.y + ")"; }
}
print(new Vector(1, 2) + new Vector(3, 4), new Vector(1, 2) * new Vector(3, 4));
function in_math() {
  "use math";
  return [2 ** 100, 7 / 2, 10 % 3];
}
var m = in_math();
print("use math:", m[0], m[1], m[2]);
