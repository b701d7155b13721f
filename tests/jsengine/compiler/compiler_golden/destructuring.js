var { a, b: [c, d = 2], ...rest } = obj;
[a, c] = [c, a];
function f({ p, q = 1 }, [r, ...s]) { return p + q + r; }
