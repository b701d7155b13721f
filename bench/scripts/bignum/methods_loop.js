class V extends Operators({"+": function (a, b) { return new V(a.x + b.x, a.y + b.y); }}) {
  constructor(x, y) { super(); this.x = x; this.y = y; }
  add(b) { return new V(this.x + b.x, this.y + b.y); }
}
var s = new V(0, 0), one = new V(1, 2);
for (var i = 0; i < 200000; i++) s = s.add(one);
print(s.x);
