// A string built by appends of concatenations, at top level and in a
// function: each form must be amortised linear.
var a = [];
for (var k = 0; k < 50000; k++) a[k] = 'item' + k;
var s = '';
for (var k = 0; k < a.length; k++) s += ',' + a[k];
var g = '';
for (var k = 0; k < a.length; k++) g = g + a[k] + ',';
function join(list) {
  var t = '';
  for (var i = 0; i < list.length; i++) t += list[i] + ';';
  return t;
}
function chain(list) {
  var t = '';
  for (var i = 0; i < list.length; i++) t = t + ';' + list[i];
  return t;
}
function concat(list) {
  var t = '';
  for (var i = 0; i < list.length; i++) t = t.concat(list[i], ';');
  return t;
}
function captured(list) {
  var t = '';
  function add(x) { t = t + x + ';'; }
  for (var i = 0; i < list.length; i++) add(list[i]);
  return t;
}
print(s.length + g.length + join(a).length + chain(a).length + concat(a).length + captured(a).length);
