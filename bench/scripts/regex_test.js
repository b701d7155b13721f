// RegExp test() in a loop over generated strings.
var re = /^[a-z]+\d{2,4}(-[a-z]+)?$/;
var reg = /o+m/g;
var words = ["alpha", "beta", "gamma", "delta", "omega", "kappa", "sigma", "theta", "zeta", "lambda"];
var hits = 0, ghits = 0, seed = 5;
for (var i = 0; i < 200000; i++) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  var s = words[seed % 10] + (seed % 100000) + (seed % 3 ? "" : "-x" + words[(seed >> 8) % 10]);
  if (re.test(s)) hits++;
  if (reg.test(s)) ghits += reg.lastIndex;
}
print(hits + " " + ghits);
