function make(k) { var n = 0; return function (v) { n = (n + v * k) % 1000003; return n; }; }
var fs = [make(3), make(5), make(7)], r = 0;
for (var i = 0; i < 1000000; i++) { r = fs[i % 3](i); }
print(r);
