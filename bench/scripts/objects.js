function Point(x, y) { this.x = x; this.y = y; }
Point.prototype.add = function (o) { return new Point(this.x + o.x, this.y + o.y); };
Point.prototype.len2 = function () { return this.x * this.x + this.y * this.y; };
var p = new Point(0, 0), d = new Point(1, 2), t = 0;
for (var i = 0; i < 500000; i++) { p = p.add(d); t = (t + p.len2()) % 1000003; }
print(t);
