var s = 'ab', l = [s, 'z']; s = s + ',' + s; s = s + 1 + 2.5 + true + null + l[1] + l[9];
var t = 'x'; t = `${t}${1}-${t}`; t = `${t}${{ toString() { return 'O'; } }}`;
function c() { var u = 'k'; function add(x) { u += x + '|'; u = u + x + '.'; } add('a'); add('b'); return u; }
s + t + c();
