for (const {a} of []) ;
for (var [a, b] in {}) ;
for (let {a = 1, ...r} of []) ;
