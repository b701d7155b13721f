// Split on a regexp and a global match over about 1 MB of generated text.
var words = ["alpha", "beta", "gamma", "delta", "omega", "kappa", "sigma", "theta", "zeta", "lambda"];
var parts = [], seed = 3, size = 0;
while (size < 1048576) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  var w = words[seed % 10] + (seed % 1000) + (seed % 3 ? ", " : " ; ");
  parts.push(w);
  size += w.length;
}
var text = parts.join("");
var fields = text.split(/\s*[,;]\s*/);
var numbers = text.match(/\d+/g);
var sum = fields.length * 7 + numbers.length;
for (var i = 0; i < fields.length; i += 37) sum = (sum * 31 + fields[i].length) % 1000000007;
for (var j = 0; j < numbers.length; j += 37) sum = (sum + (numbers[j] | 0)) % 1000000007;
print(sum);
