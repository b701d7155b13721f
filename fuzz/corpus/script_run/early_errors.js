(a, b) = (c, d);
typeof () => {};
class C { static { return; } }
var [...[x] = []] = [];
