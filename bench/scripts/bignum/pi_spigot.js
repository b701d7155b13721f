// Digits of pi by the unbounded spigot (Gibbons), 1000 digits.
var out = typeof print === "function" ? print : console.log;
var q = 1n, r = 0n, t = 1n, k = 1n, n = 3n, l = 3n, digits = "", count = 0;
while (count < 1000) {
  if (4n * q + r - t < n * t) {
    digits += n;
    count++;
    var nr = 10n * (r - n * t);
    n = (10n * (3n * q + r)) / t - 10n * n;
    q *= 10n;
    r = nr;
  } else {
    var nr2 = (2n * q + r) * l;
    var nn = (q * (7n * k) + 2n + r * l) / (t * l);
    q *= k;
    t *= l;
    l += 2n;
    k += 1n;
    n = nn;
    r = nr2;
  }
}
out(digits.length);
