// Reads counted from the end of an array: a script function with at's
// meaning (a relative position, either sign), as programs wrote it before.
function at(a, k) { k = Math.floor(k) || 0; return a[k < 0 ? a.length + k : k]; }
function run() {
  var a = [];
  for (var i = 0; i < 1000; i++) a.push(i * 3 + 1);
  var s = 0;
  for (var r = 0; r < 3000000; r++) s = (s + at(a, -1 - (r % 1000))) % 1000000007;
  return s;
}
print(run());
