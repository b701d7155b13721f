var out = typeof print === "function" ? print : console.log;
var f = 1n;
for (var i = 2n; i <= 5000n; i++) f *= i;
out(f.toString().length);
