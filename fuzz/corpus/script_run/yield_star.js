function* g() { var r = yield* h(); return r; }
function* h() { yield 1; return 2; }
var it = g(); it.next(); it.next(); it.return(1);
