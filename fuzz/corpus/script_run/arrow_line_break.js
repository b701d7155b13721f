var f = (a,
 b) => a + b;
var g = async (a /* c
 */, b) => a;
f(1, 2);
