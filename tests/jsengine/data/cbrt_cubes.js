// Math.cbrt gives the exact root of every exact cube of a double: the
// integers whose cubes stay below 2^53, their negatives, and eighths and
// large powers that cube exactly. Prints the count checked; throws on the
// first wrong root.
var checked = 0;
function expect(root, cube) {
  var got = Math.cbrt(cube);
  if (got !== root) throw new Error("Math.cbrt(" + cube + ") gave " + got + ", not " + root);
  checked++;
}
for (var n = 1; n <= 208063; n++) {  // 208063^3 < 2^53 <= 208064^3
  var cube = n * n * n;
  expect(n, cube);
  expect(-n, -cube);
}
for (var n = 1; n <= 4096; n++) expect(n / 8, (n * n * n) / 512);
for (var e = -340; e <= 340; e++) expect(Math.pow(2, e), Math.pow(2, 3 * e));
print(checked + " exact cubes");
