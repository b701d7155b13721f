// Reads counted from the end of an array: a[a.length - k], written out.
function run() {
  var a = [];
  for (var i = 0; i < 1000; i++) a.push(i * 3 + 1);
  var s = 0;
  for (var r = 0; r < 3000000; r++) s = (s + a[a.length - 1 - (r % 1000)]) % 1000000007;
  return s;
}
print(run());
