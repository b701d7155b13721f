// Regexp replace over about 1 MB of generated text with a replacement function.
var words = ["alpha", "beta", "gamma", "delta", "omega", "kappa", "sigma", "theta", "zeta", "lambda"];
var parts = [], seed = 7, size = 0;
while (size < 1048576) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  var w = words[seed % 10] + "-" + (seed % 1000);
  parts.push(w);
  size += w.length + 1;
}
var text = parts.join(" ");
var calls = 0;
var out = text.replace(/([a-z]+)-(\d+)/g, function (m, name, n) {
  calls++;
  return n % 2 ? name.toUpperCase() : n + ":" + name.length;
});
var sum = out.length + calls;
for (var i = 0; i < out.length; i += 101) sum = (sum * 31 + out.charCodeAt(i)) % 1000000007;
print(sum);
