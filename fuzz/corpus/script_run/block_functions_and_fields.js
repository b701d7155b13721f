{ function f() { return 1; } } let f = 2;
if (1) function a() { return 5; } else function b() {}
class C { x = () => { try { return eval('arguments'); } catch (e) { return e; } }; }
var [n = function () {}] = [];
for (var async of => {}; false;);
[f, a(), new C().x(), n.name];
