// Regexp replace over about 1 MB of generated text: "$2 $1" swaps each word pair.
var words = ["alpha", "beta", "gamma", "delta", "omega", "kappa", "sigma", "theta", "zeta", "lambda"];
var parts = [], seed = 1, size = 0;
while (size < 1048576) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  var w = words[seed % 10] + (seed % 97) + " " + words[(seed >> 8) % 10];
  parts.push(w);
  size += w.length + 2;
}
var text = parts.join(", ");
var out = text.replace(/(\w+) (\w+)/g, "$2 $1");
var sum = out.length;
for (var i = 0; i < out.length; i += 101) sum = (sum * 31 + out.charCodeAt(i)) % 1000000007;
print(sum);
