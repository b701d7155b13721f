function counter(start) {
  let n = start;
  return function () { return n++; };
}
var c = counter(1);
c();
